// A library preloaded into pelko by tests/signal_test.py, to land a signal at
// a moment no outside timing can hit, and to hold a host-name lookup:
//   SHIM_RAISE=N SHIM_RAISE_AT=stdin   raises signal N in the calling thread
//       just before the first wait on standard input (read, poll or ppoll);
//   SHIM_RAISE_AT=open:PATH            ... just before PATH is opened;
//   SHIM_RAISE_AT=fsync                ... just before the first fsync or
//                                      fdatasync;
//   SHIM_HOLD_LOOKUP=HOST              a lookup of HOST never returns.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

// glibc declares poll's array write-only, which its replacement here reads.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

bool raised = false;

// Raises the signal once, when the moment is the one asked for.
void raiseAt(const char* moment) {
  const char* at = std::getenv("SHIM_RAISE_AT");
  const char* sig = std::getenv("SHIM_RAISE");
  if (raised || !at || !sig || std::strcmp(at, moment) != 0) return;
  raised = true;
  raise(std::atoi(sig));
}

bool watchesStdin(const pollfd* fds, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].fd == 0) return true;
  }
  return false;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int openWith(const char* name, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  const std::string_view moment = "open:";
  const char* at = std::getenv("SHIM_RAISE_AT");
  if (at && std::strncmp(at, "open:", moment.size()) == 0 &&
      std::strcmp(at + moment.size(), path) == 0) {
    raiseAt(at);
  }
  return next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
  if (fd == 0) raiseAt("stdin");
  return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

int poll(pollfd* fds, nfds_t n, int timeout) {
  if (watchesStdin(fds, n)) raiseAt("stdin");
  return next<int (*)(pollfd*, nfds_t, int)>("poll")(fds, n, timeout);
}

int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
  if (watchesStdin(fds, n)) raiseAt("stdin");
  return next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll")(fds, n, timeout,
                                                                                   mask);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWith("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWith("open64", path, flags, args);
  va_end(args);
  return fd;
}

int fsync(int fd) {
  raiseAt("fsync");
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  raiseAt("fsync");
  return next<int (*)(int)>("fdatasync")(fd);
}

int getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** res) {
  const char* held = std::getenv("SHIM_HOLD_LOOKUP");
  if (held && host && std::strcmp(held, host) == 0) {
    for (;;) pause();
  }
  return next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo")(
      host, service, hints, res);
}

}  // extern "C"
