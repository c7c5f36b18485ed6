#include "twitter/consumer_credentials.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "support/environment.h"

namespace pelko {
namespace {

TEST(Unscramble, RotatesLettersAndNumbersByCategory) {
  struct Row {
    long long amount;
    Text text;
    Text result;
  };
  const Row rows[] = {
      {0, U"", U""},
      {0, U"abcXYZ019", U"abcXYZ019"},
      {1, U"azAZ09", U"baBA10"},  // past "z", "Z" and "9" it wraps
      {3, U"xyz XYZ 789", U"abc ABC 012"},
      {-1, U"aA0", U"zZ9"},  // negative amounts wrap backwards
      {-27, U"bB", U"aA"},   // beyond one turn
      {-11, U"5", U"4"},
      {-130003, U"dD3", U"aA0"},
      {26, U"Hello", U"Hello"},  // whole turns leave letters alone...
      {-52, U"hello", U"hello"},
      {10, U"2024", U"2024"},  // ...and digits
      {26, U"09", U"65"},      // 26 is no whole turn of the digits
      {10, U"aZ", U"kJ"},
      {7, U" -_.!/@", U" -_.!/@"},  // blanks and punctuation never change
      // Categories, not ASCII ranges: non-ASCII letters and numbers land in ASCII.
      {0, U"\u00E9", U"g"},  // Ll
      {0, U"\u01C5", U"Y"},  // Lt
      {0, U"\u00C9", U"G"},  // Lu
      {0, U"\u00B2", U"0"},  // No
      {0, U"\u2167", U"3"},  // Nl
      {0, U"\u0663", U"7"},  // Nd (ARABIC-INDIC DIGIT THREE)
      {1, U"\u00E9", U"h"},
      {0, U"\u00A0\u2014\U0001F600", U"\u00A0\u2014\U0001F600"},  // not letters or numbers
  };
  for (const Row& row : rows) {
    EXPECT_EQ(unscramble(row.amount, row.text), row.result) << row.amount;
  }
  // For ASCII letters and digits the negated amount restores the text.
  const Text plain = U"xvz1evFS4wEEPTGEFPHBog";
  for (long long amount : {1LL, 13LL, -5LL, 131LL}) {
    EXPECT_EQ(unscramble(-amount, unscramble(amount, plain)), plain);
  }
}

TEST_F(Environment, ConsumerSettingTakesTheEnvironmentElseTheBuild) {
  struct Row {
    const char* text;  // the environment's, null when unset
    const char* shift;
    std::string_view builtText;
    std::string_view builtShift;
    Text value;
  };
  const Row rows[] = {
      {"abc", nullptr, "", "", U"abc"},
      {"abc", "1", "", "", U"bcd"},
      {"abc", "+1", "", "", U"bcd"},
      {"bcd", "-1", "", "", U"abc"},
      {"abc", "", "", "", U"abc"},           // an empty shift counts as none
      {"abc", nullptr, "zzz", "5", U"abc"},  // the build's shift goes with the build's text
      {nullptr, nullptr, "abc", "2", U"cde"},
      {"", nullptr, "abc", "", U"abc"},                         // an empty text counts as none
      {nullptr, "1", "abc", "2", U"bcd"},                       // the environment's shift wins
      {"abc5", "99999999999999999999999999", "", "", U"vwx4"},  // no amount is too large
      {"abc5", "-99999999999999999999999991", "", "", U"nop4"},
      {"\xC3\xA9", nullptr, "", "", U"g"},  // the environment's bytes are UTF-8
  };
  for (const Row& row : rows) {
    set("PELKO_TEST_CONSUMER", row.text);
    set("PELKO_TEST_CONSUMER_SHIFT", row.shift);
    EXPECT_EQ(consumerSetting("PELKO_TEST_CONSUMER", row.builtText, row.builtShift), row.value)
        << (row.text ? row.text : "unset") << " " << (row.shift ? row.shift : "unset");
  }
}

TEST_F(Environment, ConsumerSettingNamesTheVariableItLacks) {
  struct Row {
    const char* text;
    const char* shift;
    std::string_view builtShift;
    std::string message;  // its beginning
  };
  const Row rows[] = {
      {nullptr, nullptr, "", "PELKO_TEST_CONSUMER is not set: "},
      {"", "3", "", "PELKO_TEST_CONSUMER is not set: "},
      {"abc", "1.5", "", "PELKO_TEST_CONSUMER_SHIFT must be a whole number, not \"1.5\""},
      {"abc", "x", "", "PELKO_TEST_CONSUMER_SHIFT must be a whole number, not \"x\""},
      {"abc", "-", "", "PELKO_TEST_CONSUMER_SHIFT must be a whole number, not \"-\""},
      {"abc", " 1", "", "PELKO_TEST_CONSUMER_SHIFT must be a whole number, not \" 1\""},
  };
  for (const Row& row : rows) {
    set("PELKO_TEST_CONSUMER", row.text);
    set("PELKO_TEST_CONSUMER_SHIFT", row.shift);
    try {
      consumerSetting("PELKO_TEST_CONSUMER", "", row.builtShift);
      ADD_FAILURE() << "no failure for " << (row.shift ? row.shift : "unset");
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(row.message, 0), 0u) << f.what();
    }
  }
  // A bad shift compiled into the build is named the same way.
  set("PELKO_TEST_CONSUMER", nullptr);
  set("PELKO_TEST_CONSUMER_SHIFT", nullptr);
  EXPECT_THROW(consumerSetting("PELKO_TEST_CONSUMER", "abc", "two"), Failure);
}

}  // namespace
}  // namespace pelko
