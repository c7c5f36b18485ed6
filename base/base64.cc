#include "base/base64.h"

#include <openssl/evp.h>

#include <array>

namespace pelko {

namespace {

// OpenSSL takes an int length, so the bytes go in pieces of this many: a
// multiple of 3, so that no piece but the last carries padding.
constexpr size_t kPiece = 3 * 16384;

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() / 3 * 4 + (bytes.size() % 3 != 0 ? 4 : 0));
  std::array<unsigned char, kPiece / 3 * 4 + 1> out;  // with room for the closing NUL
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(piece.data()),
                                  static_cast<int>(piece.size()));
    text.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  }
  return text;
}

}  // namespace pelko
