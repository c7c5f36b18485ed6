#include "base/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace pelko {

namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t recordedSignal = 0;
bool installed[sizeof kHandled / sizeof kHandled[0]] = {};

// The handler writes one byte into this pipe, which nobody reads: its read end
// stays readable from the first signal on, so that a wait that begins after the
// signal wakes at once, and a signal that another thread took wakes the main
// thread's wait too.
int wakeRead = -1;
int wakeWrite = -1;

void onSignal(int sig) {
  const int savedErrno = errno;
  if (recordedSignal == 0) recordedSignal = sig;
  const char byte = 0;
  if (wakeWrite >= 0 && ::write(wakeWrite, &byte, 1) < 0) {
    // The pipe already holds bytes: it is readable either way.
  }
  errno = savedErrno;
}

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandled) sigaddset(&set, sig);
  return set;
}

// A descriptor of 3 or above for fd, so that a standard stream the process
// was started without stays closed and fails as such.
int aboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// SIGQUIT's default action would dump the process's memory, the stored
// password and token secrets with it, into a core file left behind. The limit
// stops a core file; the dumpable flag also one handed to a program (a
// core_pattern starting with "|"), which the limit does not stop.
void withoutCoreDump() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

void installSignalHandling() {
  int fds[2];
  if (wakeRead < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = aboveStandardStreams(fds[0]);
    wakeWrite = aboveStandardStreams(fds[1]);
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sa.sa_mask = handledSet();
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
  for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
    struct sigaction old {};
    if (sigaction(kHandled[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    installed[i] = sigaction(kHandled[i], &sa, nullptr) == 0;
  }
  signal(SIGPIPE, SIG_IGN);
  // Past the file-size limit a write fails with EFBIG and a clear message,
  // instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
}

bool interruptRequested() { return recordedSignal != 0; }

void throwIfInterrupted() {
  if (recordedSignal != 0) throw Interrupted{};
}

int interruptDescriptor() { return wakeRead; }

void dieByInterrupt() {
  const int sig = recordedSignal != 0 ? recordedSignal : SIGINT;
  withoutCoreDump();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void endSignalHandling() {
  // Blocked while the handlers are taken away, so that a signal is either
  // recorded before or acts by default after, never lost in between.
  const sigset_t set = handledSet();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  withoutCoreDump();
  for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
    if (installed[i]) signal(kHandled[i], SIG_DFL);
    installed[i] = false;
  }
  if (recordedSignal != 0) dieByInterrupt();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace pelko
