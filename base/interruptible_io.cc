#include "base/interruptible_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/interrupt.h"

namespace pelko {

namespace {

// Waits until fd has one of the events (or an error or a hang-up, which the
// call that follows reports); raises Interrupted once a signal has arrived.
void waitFor(int fd, short events) {
  pollfd fds[2] = {{fd, events, 0}, {interruptDescriptor(), POLLIN, 0}};
  for (;;) {
    throwIfInterrupted();
    const int n = ppoll(fds, 2, nullptr, nullptr);
    throwIfInterrupted();
    // When the poll itself fails (no memory), the call that follows still
    // works, only without the wake-up.
    if (n > 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

// The call's result once a signal no longer interrupts it.
template <class Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// The most one write may hand to fd after a wait without blocking: a pipe
// with room takes PIPE_BUF bytes at once; a regular file takes anything.
size_t writeLimit(int fd, size_t wanted) {
  struct stat st;
  if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return wanted;
  return std::min<size_t>(wanted, PIPE_BUF);
}

}  // namespace

ssize_t readInterruptibly(int fd, char* buf, size_t size) {
  for (;;) {
    waitFor(fd, POLLIN);
    const ssize_t n = ::read(fd, buf, size);
    if (n > 0) return n;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of input or a failure: when a signal came with it, the signal
    // is what ended the read (the other side closed as it was interrupted).
    const int err = errno;
    throwIfInterrupted();
    errno = err;
    return n;
  }
}

ssize_t writeInterruptibly(int fd, std::string_view bytes) {
  for (;;) {
    waitFor(fd, POLLOUT);
    const ssize_t n = ::write(fd, bytes.data(), writeLimit(fd, bytes.size()));
    if (n > 0 || bytes.empty()) return n;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    const int err = n < 0 ? errno : EIO;
    throwIfInterrupted();
    errno = err;
    return -1;
  }
}

size_t writeWithoutWaiting(int fd, std::string_view bytes) {
  const timespec now{0, 0};
  size_t written = 0;
  while (written < bytes.size()) {
    pollfd out{fd, POLLOUT, 0};
    if (ppoll(&out, 1, &now, nullptr) != 1 || (out.revents & POLLOUT) == 0) break;
    const ssize_t n = ::write(fd, bytes.data() + written, writeLimit(fd, bytes.size() - written));
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return written;
}

int openInterruptibly(const char* path, int flags) {
  throwIfInterrupted();
  // Not blocking in open itself, which no pipe can wake: a named pipe without
  // a writer opens at once this way, and the wait for the writer is a poll.
  int fd;
  while ((fd = ::open(path, flags | O_NONBLOCK)) < 0 && errno == EINTR) throwIfInterrupted();
  if (fd < 0 && errno == EWOULDBLOCK) {
    // A lease held by another process: only a blocking open waits for it.
    while ((fd = ::open(path, flags)) < 0 && errno == EINTR) throwIfInterrupted();
  }
  if (fd < 0) return -1;
  const int status = fcntl(fd, F_GETFL);
  if ((flags & O_NONBLOCK) == 0 && status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  struct stat st;
  if ((flags & O_ACCMODE) == O_RDONLY && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    try {
      waitFor(fd, POLLIN);
    } catch (const Interrupted&) {
      ::close(fd);
      throw;
    }
  }
  return fd;
}

int writeAllToTheEnd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retried([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int syncToTheEnd(int fd) {
  return retried([fd] { return fsync(fd); });
}

int openToTheEnd(const char* path, int flags, mode_t mode) {
  return retried([&] { return ::open(path, flags, mode); });
}

ssize_t readToTheEnd(int fd, char* buf, size_t size) {
  return retried([&] { return ::read(fd, buf, size); });
}

int truncateToTheEnd(int fd, off_t length) {
  return retried([&] { return ftruncate(fd, length); });
}

}  // namespace pelko
