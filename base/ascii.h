// ASCII character rules shared by the text formats pelko speaks (HTTP header
// names, URLs, percent-encoding, JSON): letter case and hexadecimal digits.
// Only the 26 ASCII letters have a case here; every other byte stays as it is,
// whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace pelko {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The bytes with "A"-"Z" turned into "a"-"z" (asciiLowered) or the other way round.
std::string asciiLowered(std::string_view bytes);
std::string asciiUppered(std::string_view bytes);

// Whether the two are the same bytes once ASCII letter case is set aside.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace pelko
