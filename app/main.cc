// The entry: signal handling, one run of the main flow, and the one handler
// that reports a failure as "<program>: <message>" with status 1.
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

// Flushes what the run wrote before it is reported how the run ended; a standard
// output that cannot take it (closed, full) does not hide that report.
void flushQuietly() {
  try {
    pelko::flushOut();
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  pelko::installSignalHandling();
  std::atexit(pelko::restoreTerminal);
  try {
    pelko::commandMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    pelko::flushOut();
    return 0;
  } catch (const pelko::BrokenPipe&) {
    return 0;
  } catch (const pelko::Interrupted&) {
    flushQuietly();
    pelko::restoreTerminal();
    pelko::dieByInterrupt();
  } catch (const std::bad_alloc&) {
    flushQuietly();
    std::fprintf(stderr, "%s: out of memory\n", programName(argc > 0 ? argv[0] : nullptr).c_str());
    return 1;
  } catch (const std::exception& e) {
    flushQuietly();
    std::fprintf(stderr, "%s: %s\n", programName(argc > 0 ? argv[0] : nullptr).c_str(), e.what());
    return 1;
  }
}
