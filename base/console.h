// The program's terminal dialogue: text written to standard output in the
// locale's character encoding, buffered as a standard stream is (line by line
// on a terminal, in blocks otherwise), and lines read from one buffered standard
// input shared by every prompt (two readers with two buffers would swallow each
// other's lines from a pipe). Every wait here ends at once on a signal, with
// Interrupted (base/interruptible_io.h).
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace pelko {

// Writes text in the locale's encoding (buffered). Raises IOFailure naming
// "<stdout>" when a write fails, a closed pipe included: the dialogue went
// unseen, so the run must not go on as if it had been.
void writeOut(const Text& text);
void writeOut(std::string_view ascii);
// Flushes standard output. Raises IOFailure like writeOut.
void flushOut();
// The last flush of a run whose work is done: a reader that has gone away (a
// closed pipe) no longer matters, and what it did not take is dropped. Other
// failures raise IOFailure like flushOut.
void finishOut();
// Writes what standard output takes at once and drops the rest; never waits.
// For the way out after a signal.
void flushOutWithoutWaiting();

// Reads one line from standard input, decoded in the locale's encoding: the
// characters up to the first line feed, which is removed (a carriage return
// stays). The last line may end at the end of input. Raises IOFailure on end of
// input before any character and on input invalid in the encoding, a character
// that is no Unicode scalar value (a surrogate, or above U+10FFFF) included.
Text readLine();

// Text that the program did not write itself, made fit for the terminal: each
// control character (C0, DEL, C1) becomes "?". The bytes are taken as
// characters of the locale's encoding; a byte that is none stays as it is,
// except the UTF-8 form of a C1 control.
Text terminalSafe(const Text& text);
std::string terminalSafe(std::string_view bytes);

// Switches the echo of standard input off for its lifetime, when standard input
// is a terminal; only the echo bit changes. The terminal settings of standard
// input, output and error are also put back (restoreTerminal) when the process
// ends, whichever way, while the echo is still off.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool changed_ = false;
  bool wasOn_ = false;
};

// Puts back the terminal settings of descriptors 0, 1 and 2 as they were before
// the program first changed them, when an EchoOff still holds the echo off;
// otherwise leaves the terminal alone. Async-signal-safe.
void restoreTerminal();

}  // namespace pelko
