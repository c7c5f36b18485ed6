// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run in order: the handler only
// records the signal, and every blocking wait (base/interruptible_io.h) turns
// it into an Interrupted exception, which the entry catches to flush what it
// can, restore the terminal and end the process by that same signal.
#pragma once

namespace pelko {

struct Interrupted {};

// Installs the handler for the four signals (without SA_RESTART, so blocking
// calls return), except for a signal that the process was started with
// ignored, which stays ignored (as under nohup, or for a background job).
// Ignores SIGPIPE and SIGXFSZ.
void installSignalHandling();

bool interruptRequested();
// Raises Interrupted when one of the signals has arrived.
void throwIfInterrupted();

// A descriptor that becomes readable, and stays so, once one of the signals
// has arrived, whichever thread took it; -1 before installSignalHandling.
int interruptDescriptor();

// Ends the process by the signal that arrived first (SIGINT when none did),
// after the caller has cleaned up; a SIGQUIT dumps no core.
[[noreturn]] void dieByInterrupt();

// For the last moments of the process: from here on the four signals act as
// they do by default, but for dumping no core, and one that arrived before
// ends the process now.
void endSignalHandling();

}  // namespace pelko
