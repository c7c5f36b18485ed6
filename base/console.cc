/*
 * Encodes outgoing text into the locale's bytes, hands it to stdio and checks the stream after
 * each write or flush, so an output error surfaces as an exception. Input bypasses stdio: lines
 * are decoded byte by byte from one buffer, which keeps whatever follows a line feed for the next
 * call. Switching echo off first records the original terminal settings, which restoreTerminal
 * puts back.
 */
#include "base/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>

#include "base/failure.h"
#include "base/interrupt.h"

namespace pelko {

namespace {

// The terminal settings of descriptors 0, 1 and 2 before the first change.
struct SavedTerminal {
  bool saved = false;
  termios settings{};
};
SavedTerminal savedTerminal[3];

void saveTerminalOnce() {
  for (int fd = 0; fd < 3; ++fd) {
    if (!savedTerminal[fd].saved && isatty(fd) && tcgetattr(fd, &savedTerminal[fd].settings) == 0) {
      // Set only after tcgetattr has filled the settings, so restoreTerminal never applies an
      // empty record.
      savedTerminal[fd].saved = true;
    }
  }
}

void checkOut() {
  if (!std::ferror(stdout)) return;
  const int err = errno;
  // Clearing the error keeps a later flush from reporting the same failure again.
  std::clearerr(stdout);
  if (err == EPIPE) throw BrokenPipe{};
  throw systemFailure("<stdout>", "hPutStr", err);
}

// One buffer over standard input, shared by every line read.
struct StdinBuffer {
  char bytes[4096];
  size_t begin = 0;
  size_t end = 0;
  bool atEnd = false;

  // The next byte, or -1 at the end of input.
  int next() {
    if (begin == end && !atEnd) fill();
    if (begin == end) return -1;
    // The cast keeps byte 0xFF as 255, distinct from the -1 that means end of input.
    return static_cast<unsigned char>(bytes[begin++]);
  }

  void fill() {
    for (;;) {
      const ssize_t n = ::read(0, bytes, sizeof bytes);
      if (n > 0) {
        begin = 0, end = static_cast<size_t>(n);
        return;
      }
      if (n == 0) {
        // Remembered so that later calls do not read again after the end.
        atEnd = true;
        return;
      }
      if (errno == EINTR) {
        throwIfInterrupted();
        continue;
      }
      throw systemFailure("<stdin>", "hGetLine", errno);
    }
  }
};
StdinBuffer stdinBuffer;

}  // namespace

void writeOut(std::string_view ascii) {
  std::fwrite(ascii.data(), 1, ascii.size(), stdout);
  checkOut();
}

void writeOut(const Text& text) {
  std::string encoded;
  std::mbstate_t state{};
  char buf[MB_LEN_MAX];
  for (char32_t c : text) {
    const size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &state);
    if (n == static_cast<size_t>(-1)) {
      encoded += '?';  // not representable in the locale's encoding
      // After a failed conversion the shift state is unspecified, so the next character starts
      // from a fresh one.
      state = std::mbstate_t{};
    } else {
      encoded.append(buf, n);
    }
  }
  writeOut(std::string_view(encoded));
}

void flushOut() {
  std::fflush(stdout);
  checkOut();
}

Text readLine() {
  Text line;
  std::mbstate_t state{};
  bool pending = false;  // inside a multibyte character
  bool any = false;
  for (;;) {
    const int b = stdinBuffer.next();
    if (b < 0) {
      if (pending) {
        throw IOFailure("<stdin>: hGetLine: invalid argument (cannot decode byte sequence)");
      }
      if (!any) throw IOFailure("<stdin>: hGetLine: end of file");
      return line;
    }
    any = true;
    const char byte = static_cast<char>(b);
    wchar_t wc;
    // One byte is fed at a time and state holds the partial character: in UTF-8, C3 gives -2, then
    // A9 completes U+00E9.
    const size_t n = std::mbrtowc(&wc, &byte, 1, &state);
    if (n == static_cast<size_t>(-2)) {
      pending = true;
      continue;
    }
    if (n == static_cast<size_t>(-1)) {
      throw IOFailure("<stdin>: hGetLine: invalid argument (cannot decode byte sequence)");
    }
    pending = false;
    if (wc == L'\n') return line;
    line.push_back(static_cast<char32_t>(wc));
  }
}

EchoOff::EchoOff() {
  termios t;
  if (!isatty(0) || tcgetattr(0, &t) != 0) return;
  saveTerminalOnce();
  wasOn_ = (t.c_lflag & ECHO) != 0;
  if (!wasOn_) return;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  changed_ = tcsetattr(0, TCSANOW, &t) == 0;
}

EchoOff::~EchoOff() {
  termios t;
  if (!changed_ || tcgetattr(0, &t) != 0) return;
  // The current settings are read again and only ECHO is set, so other changes made meanwhile
  // survive.
  t.c_lflag |= ECHO;
  tcsetattr(0, TCSANOW, &t);
}

void restoreTerminal() {
  for (int fd = 0; fd < 3; ++fd) {
    if (savedTerminal[fd].saved) tcsetattr(fd, TCSANOW, &savedTerminal[fd].settings);
  }
}

}  // namespace pelko
