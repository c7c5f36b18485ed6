#include "base/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace pelko {
namespace {

TEST(TerminalSafe, ControlCharactersOfTextBecomeQuestionMarks) {
  const struct {
    Text text, shown;
  } cases[] = {
      {U"https://gist.github.com/1", U"https://gist.github.com/1"},
      {U"a\x1b]0;t\x07z", U"a?]0;t?z"},
      {Text(U"\x00\x1f\x20\x7e\x7f", 5), U"?? ~?"},
      {U"\x9b\x80\x9f\xa0", U"???\xa0"},  // C1 controls; U+00A0 is none
      {U"é€日本\U0001F600", U"é€日本\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.text), c.shown);
}

// Bytes are taken as characters of the locale's encoding.
class TerminalSafeBytes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, GetParam())) GTEST_SKIP() << "no locale " << GetParam();
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_P(TerminalSafeBytes, ControlCharactersBecomeQuestionMarks) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"notes.txt: openBinaryFile", "notes.txt: openBinaryFile"},
      {"a\x1b]0;x\x07"
       "b\nc",
       "a?]0;x?b?c"},
      {"\x7f", "?"},
      {"c1 \xc2\x9b!", "c1 ?!"},  // the UTF-8 form of a C1 control, in either locale
      {"\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
      {"\xff\x9b", "\xff\x9b"},  // no characters of either locale
      {"cut \xe2\x82", "cut \xe2\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.bytes), c.shown) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalSafeBytes, ::testing::Values("C.UTF-8", "C"));

}  // namespace
}  // namespace pelko
