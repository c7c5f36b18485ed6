/*
 * Builds the literal in one pass, looking one byte ahead so that an escape is closed off where the
 * next character would be read as part of it.
 */
#include "base/quoted_literal.h"

namespace pelko {

std::string quotedLiteral(std::string_view bytes) {
  // Indexed by the byte's value, so the order matters: entry 7 is "a", entry 27 "ESC".
  static const char* const kControl[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                         "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const bool hasNext = i + 1 < bytes.size();
    const char next = hasNext ? bytes[i + 1] : '\0';
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 32 && b <= 126) {
      out += static_cast<char>(b);
    } else if (b < 32) {
      out += '\\';
      out += kControl[b];
      // Run together, the two would read as \SOH, the name of byte 1.
      if (b == 14 && hasNext && next == 'H') out += "\\&";
    } else if (b == 127) {
      out += "\\DEL";
    } else {
      out += '\\';
      out += std::to_string(b);
      // The bytes 0xE9 and "1" give \233\&1; without the separator they would read as \2331.
      if (hasNext && next >= '0' && next <= '9') out += "\\&";
    }
  }
  out += '"';
  return out;
}

}  // namespace pelko
