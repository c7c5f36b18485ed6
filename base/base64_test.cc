#include "base/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace pelko {
namespace {

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
  const struct {
    std::string bytes, text;
  } rows[] = {
      // RFC 4648, section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and bytes as they are.
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string(4, '\0'), "AAAAAA=="},
      {"\xE9:\xFF", "6Tr/"},
      // No line breaks, however long.
      {std::string(60, 'x'), repeated("eHh4", 20)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(base64Encode(row.bytes), row.text) << row.bytes;
  }
}

// Long inputs are encoded in pieces; whatever the length, the text is one
// encoding of the whole, as OpenSSL's decoder reads it back.
TEST(Base64, LongInputsAreOneEncodingOfTheWhole) {
  for (const size_t size : {49151u, 49152u, 49153u, 98304u, 98306u, 300001u}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string text = base64Encode(bytes);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4) << size;
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
        size % 3 == 0 ? std::string::npos : text.size() - (3 - size % 3))
        << size;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    ASSERT_EQ(n, static_cast<int>(decoded.size())) << size;
    decoded.resize(size);  // the decoder gives a zero byte for each "="
    EXPECT_TRUE(decoded == bytes) << size;
  }
}

}  // namespace
}  // namespace pelko
