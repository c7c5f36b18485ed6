/*
 * Checks the case mapping and the hexadecimal values for all 256 bytes, and the case-blind
 * comparison on chosen pairs.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

TEST(Ascii, OnlyTheTwentySixLettersHaveACase) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string lower = asciiLowered(all), upper = asciiUppered(all);
  for (int b = 0; b < 256; ++b) {
    const bool isUpper = b >= 'A' && b <= 'Z', isLower = b >= 'a' && b <= 'z';
    // Where char is signed, byte 0xC9 reads as -55; the cast gives back 201, the number b holds.
    EXPECT_EQ(static_cast<unsigned char>(lower[b]), isUpper ? b + 32 : b) << b;
    EXPECT_EQ(static_cast<unsigned char>(upper[b]), isLower ? b - 32 : b) << b;
  }
  // The last two pairs lie 32 apart, as letter cases do ("[" is 91, "{" 123), so a range one too
  // wide would match them.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"Content-Type", "content-type", true},
      {"AUTHORIZATION", "Authorization", true},
      {"", "", true},
      {"Host", "Hos", false},
      {"\xC9t\xC9", "\xE9t\xE9", false},  // Latin-1 letters have no case here
      {"[", "{", false},                  // nor what lies beside the letters
      {"@", "`", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sameIgnoringAsciiCase(row.a, row.b), row.same) << row.a << " " << row.b;
  }
}

TEST(Ascii, HexDigitValue) {
  const std::string digits = "0123456789abcdef", upperDigits = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // The position found is the digit's value: "B" misses the first string and sits at 11 in the
    // second.
    const size_t lower = digits.find(c), upper = upperDigits.find(c);
    const int expected = lower != std::string::npos   ? static_cast<int>(lower)
                         : upper != std::string::npos ? static_cast<int>(upper)
                                                      : -1;
    EXPECT_EQ(hexDigitValue(c), expected) << b;
  }
}

}  // namespace
}  // namespace pelko
