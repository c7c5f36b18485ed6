// SIGINT ends the run in order: the handler only records it, and the blocking
// points (terminal reads, HTTP exchanges) turn it into an Interrupted exception,
// which the entry catches to flush output, restore the terminal and end the
// process by SIGINT.
#pragma once

namespace pelko {

struct Interrupted {};

// Installs the SIGINT handler (without SA_RESTART, so blocking reads return)
// and ignores SIGPIPE and SIGXFSZ.
void installSignalHandling();

bool interruptRequested();
// Raises Interrupted when SIGINT has arrived.
void throwIfInterrupted();

// Ends the process by SIGINT, after the caller has cleaned up.
[[noreturn]] void dieByInterrupt();

}  // namespace pelko
