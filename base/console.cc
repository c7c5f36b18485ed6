#include "base/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cwchar>

#include "base/failure.h"
#include "base/interruptible_io.h"

namespace pelko {

namespace {

// The terminal settings of descriptors 0, 1 and 2 before the first change.
struct SavedTerminal {
  bool saved = false;
  termios settings{};
};
SavedTerminal savedTerminal[3];

// Whether an EchoOff holds the echo off now: only then is the terminal put back
// on the way out. One that the run no longer holds changed is left alone, as
// it may serve another program by then, and this run may have become a
// background job, which a change of the terminal would stop.
volatile sig_atomic_t echoHeldOff = 0;

void saveTerminalOnce() {
  for (int fd = 0; fd < 3; ++fd) {
    if (!savedTerminal[fd].saved && isatty(fd) && tcgetattr(fd, &savedTerminal[fd].settings) == 0) {
      // Set only after tcgetattr has filled the settings, so restoreTerminal never applies an
      // empty record.
      savedTerminal[fd].saved = true;
    }
  }
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Standard output's buffer: written out at each line on a terminal, and once a
// block is full otherwise.
constexpr size_t kBlockSize = 4096;
std::string pendingOut;

// Writes the buffer out: 0, or the errno of a failed write, whose bytes are
// then dropped. On Interrupted the bytes not yet written stay for the way out.
int writePending() {
  while (!pendingOut.empty()) {
    const ssize_t n = writeInterruptibly(1, pendingOut);
    if (n < 0) {
      const int err = errno;
      pendingOut.clear();
      return err;
    }
    pendingOut.erase(0, static_cast<size_t>(n));
  }
  return 0;
}

IOFailure outFailure(int err) { return systemFailure("<stdout>", "hPutStr", err); }

IOFailure cannotDecode() {
  return IOFailure("<stdin>: hGetLine: invalid argument (cannot decode byte sequence)");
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
    const ssize_t n = readInterruptibly(0, bytes, sizeof bytes);
    if (n < 0) throw systemFailure("<stdin>", "hGetLine", errno);
    begin = 0, end = static_cast<size_t>(n);
    atEnd = n == 0;
  }
};
StdinBuffer stdinBuffer;

}  // namespace

void writeOut(std::string_view ascii) {
  pendingOut.append(ascii);
  const bool lineBuffered = isatty(1);
  if (lineBuffered ? ascii.find('\n') != std::string_view::npos : pendingOut.size() >= kBlockSize) {
    flushOut();
  }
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
  if (const int err = writePending()) throw outFailure(err);
}

void finishOut() {
  const int err = writePending();
  if (err != 0 && err != EPIPE) throw outFailure(err);
}

void flushOutWithoutWaiting() {
  writeWithoutWaiting(1, pendingOut);
  pendingOut.clear();
}

Text readLine() {
  Text line;
  std::mbstate_t state{};
  bool pending = false;  // inside a multibyte character
  bool any = false;
  for (;;) {
    const int b = stdinBuffer.next();
    if (b < 0) {
      if (pending) throw cannotDecode();
      if (!any) throw IOFailure("<stdin>: hGetLine: end of file");
      return line;
    }
    any = true;
    const char byte = static_cast<char>(b);
    wchar_t wc;
    const size_t n = std::mbrtowc(&wc, &byte, 1, &state);
    if (n == static_cast<size_t>(-2)) {
      pending = true;
      continue;
    }
    // The C library's decoder also takes values beyond Unicode (5- and
    // 6-byte forms, above U+10FFFF): they are no characters either.
    if (n == static_cast<size_t>(-1) || !isScalarValue(static_cast<char32_t>(wc))) {
      throw cannotDecode();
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
  if (changed_) echoHeldOff = 1;
}

EchoOff::~EchoOff() {
  termios t;
  if (!changed_ || tcgetattr(0, &t) != 0) return;
  t.c_lflag |= ECHO;
  if (tcsetattr(0, TCSANOW, &t) == 0) echoHeldOff = 0;
}

void restoreTerminal() {
  if (!echoHeldOff) return;
  for (int fd = 0; fd < 3; ++fd) {
    if (savedTerminal[fd].saved) tcsetattr(fd, TCSANOW, &savedTerminal[fd].settings);
  }
}

Text terminalSafe(const Text& text) {
  Text safe = text;
  for (char32_t& c : safe) {
    if (isControl(c)) c = U'?';
  }
  return safe;
}

std::string terminalSafe(std::string_view bytes) {
  std::string safe;
  std::mbstate_t state{};
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    wchar_t wc;
    const size_t n = b < 0x80 ? 1 : std::mbrtowc(&wc, bytes.data() + i, bytes.size() - i, &state);
    if (b < 0x80) {
      safe += isControl(b) ? '?' : static_cast<char>(b);
    } else if (n == 0 || n > bytes.size() - i) {
      state = std::mbstate_t{};
      const bool utf8C1 = b == 0xC2 && i + 1 < bytes.size() &&
                          static_cast<unsigned char>(bytes[i + 1]) <= 0x9F &&
                          static_cast<unsigned char>(bytes[i + 1]) >= 0x80;
      safe += utf8C1 ? "?" : bytes.substr(i, 1);
      i += utf8C1 ? 2 : 1;
      continue;
    } else {
      safe += isControl(static_cast<char32_t>(wc)) ? "?" : bytes.substr(i, n);
    }
    i += n;
  }
  return safe;
}

}  // namespace pelko
