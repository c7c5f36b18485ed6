#include "base/interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace pelko {

namespace {

volatile sig_atomic_t interruptFlag = 0;

void onInterrupt(int) { interruptFlag = 1; }

}  // namespace

void installSignalHandling() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Past the file-size limit a write fails with EFBIG and a clear message,
  // instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
}

bool interruptRequested() { return interruptFlag != 0; }

void throwIfInterrupted() {
  if (interruptFlag) throw Interrupted{};
}

void dieByInterrupt() {
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
  _exit(130);
}

}  // namespace pelko
