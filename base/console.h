// The program's terminal dialogue: text written to standard output in the
// locale's character encoding, with the stream's ordinary buffering, and lines
// read from one buffered standard input shared by every prompt (two readers
// with two buffers would swallow each other's lines from a pipe).
#pragma once

#include <string_view>

#include "base/utf8.h"

namespace pelko {

// Thrown when standard output is a closed pipe: the run ends quietly, status 0.
struct BrokenPipe {};

// Writes text in the locale's encoding (buffered). Raises BrokenPipe.
void writeOut(const Text& text);
void writeOut(std::string_view ascii);
// Flushes standard output. Raises BrokenPipe.
void flushOut();

// Reads one line from standard input, decoded in the locale's encoding: the
// characters up to the first line feed, which is removed (a carriage return
// stays). The last line may end at the end of input. Raises IOFailure on end of
// input before any character and on input invalid in the encoding.
Text readLine();

// Switches the echo of standard input off for its lifetime, when standard input
// is a terminal; only the echo bit changes. The terminal settings of standard
// input, output and error are also put back as the process ends, whichever way.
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
// the program first changed them. Async-signal-safe.
void restoreTerminal();

}  // namespace pelko
