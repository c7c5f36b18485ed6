// The entry: signal handling, one run of the main flow, and the one handler
// that reports a failure as "<program>: <message>" with status 1.
#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/failure.h"
#include "base/interrupt.h"
#include "command/command.h"

namespace {

std::string programName(const char* argv0) {
  if (!argv0) return "pelko";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

// Every file to upload is open at once, so the soft limit on open files (often
// 1,024) would cap a gist far below what the system allows: raised to the hard
// limit, as many runtimes do at start.
void raiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void atExit() {
  pelko::restoreTerminal();
  pelko::endSignalHandling();
}

// The way out after a signal: what standard output takes at once, the
// terminal as it was, and the process ended by that signal.
[[noreturn]] void endByInterrupt() {
  pelko::flushOutWithoutWaiting();
  pelko::restoreTerminal();
  pelko::dieByInterrupt();
}

// Flushes what the run wrote before the failure is reported; a standard output
// that cannot take it (closed, full) does not hide the report. A signal by
// then, or during the flush, is what ends the run.
int reportFailure(const char* argv0, const char* message) {
  try {
    pelko::flushOut();
  } catch (const pelko::Interrupted&) {
    endByInterrupt();
  } catch (const pelko::Failure&) {
  }
  if (pelko::interruptRequested()) endByInterrupt();
  const std::string line = programName(argv0) + ": " + message;
  std::fprintf(stderr, "%s\n", pelko::terminalSafe(line).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  raiseOpenFileLimit();
  pelko::installSignalHandling();
  std::atexit(atExit);
  try {
    pelko::commandMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // A signal during the save let it finish; it ends the process now.
    if (pelko::interruptRequested()) endByInterrupt();
    pelko::finishOut();
    if (pelko::interruptRequested()) endByInterrupt();
    return 0;
  } catch (const pelko::Interrupted&) {
    endByInterrupt();
  } catch (const std::bad_alloc&) {
    return reportFailure(argc > 0 ? argv[0] : nullptr, "out of memory");
  } catch (const std::exception& e) {
    return reportFailure(argc > 0 ? argv[0] : nullptr, e.what());
  }
}
