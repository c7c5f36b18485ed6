/*
 * Applies the header's one-character case mapping to whole strings, either on a copy or while
 * comparing.
 */
#include "base/ascii.h"

namespace pelko {

std::string asciiLowered(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUppered(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Lowering keeps the length, so unequal sizes settle it; b[i] below relies on this.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace pelko
