/*
 * Turns bytes into percent-encoded text and reads URL-encoded pairs back. The encoder writes a
 * blank as "%20", while the decoder also takes "+" for one, so whatever formUrlEncode writes,
 * parseQueryPairs reads back as the same pairs.
 */
#include "base/percent_encoding.h"

#include "base/ascii.h"

namespace pelko {

namespace {

// Spelled out as ASCII ranges, so the answer does not change with the locale as that of isalnum
// can.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percentDecode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      // The bounds test comes first, so a "%" with fewer than two bytes after it is kept as it is.
      // "%2B" gives 2 * 16 + 11 = 43, a "+", and skipping its digits means that this "+" is not
      // decoded again into a blank.
      out += ' ';
    } else if (c == '%' && i + 2 < bytes.size() && hexDigitValue(bytes[i + 1]) >= 0 &&
               hexDigitValue(bytes[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(bytes[i + 1]) * 16 + hexDigitValue(bytes[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, a byte from 128 up would be negative and index outside kHex. As
    // unsigned, 0xE9 gives digits 14 and 9, hence "%E9".
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string formUrlEncode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even a pair of two empty strings writes "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += percentEncode(name);
    out += '=';
    out += percentEncode(value);
  }
  return out;
}

QueryPairs parseQueryPairs(std::string_view query) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  QueryPairs pairs;
  while (!query.empty()) {
    // Cut before decoding, so that an encoded "%26" or "%3D" stays part of a name or value.
    const size_t end = query.find_first_of("&;");
    const std::string_view piece = query.substr(0, end);
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(percentDecode(piece), std::string());
    } else {
      pairs.emplace_back(percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return pairs;
}

}  // namespace pelko
