/*
 * Runs inputs and their exact results through the encoder, the form writer and the query reader.
 * The rows sit at the edges: zero and high bytes, empty names and values, doubled separators and
 * broken escapes. The two table tests print the input on failure, since their rows share one
 * assertion.
 */
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(PercentEncode, KeepsOnlyTheUnreservedBytes) {
  // The last row states its length because a plain literal would end at its first zero byte.
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"&=+%/?#;,!*'()", "%26%3D%2B%25%2F%3F%23%3B%2C%21%2A%27%28%29"},
      {"\xC3\xA9", "%C3%A9"},  // upper-case hexadecimal digits
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const auto& [bytes, encoded] : rows) EXPECT_EQ(percentEncode(bytes), encoded) << bytes;
}

TEST(FormUrlEncode, JoinsEncodedPairsInOrder) {
  // A "+" in a value has to become "%2B", or parseQueryPairs would read it back as a blank.
  EXPECT_EQ(formUrlEncode({{"status", "a b&c=d+e"}, {"wrap_links", "true"}}),
            "status=a%20b%26c%3Dd%2Be&wrap_links=true");
  EXPECT_EQ(formUrlEncode({{"status", ""}, {"wrap_links", "true"}}), "status=&wrap_links=true");
  EXPECT_EQ(formUrlEncode({}), "");
}

TEST(ParseQueryPairs, ReadsAnswerBodies) {
  // In "a=%%41" the first "%" is followed by "%4" and so stands for itself; reading goes on at the
  // next byte, where "%41" gives "A".
  const std::pair<std::string, QueryPairs> rows[] = {
      {"", {}},
      {"?", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&b=2&", {{"a", "1"}, {"b", "2"}}},  // a final separator adds nothing
      {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"&a=1", {{"", ""}, {"a", "1"}}},
      {"&", {{"", ""}}},
      {"a=1&&", {{"a", "1"}, {"", ""}}},
      {"??a", {{"?a", ""}}},
      {"flag", {{"flag", ""}}},
      {"a=", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},  // split at the first "="
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"t=a+b%2Bc%2fd%C3%a9", {{"t", "a b+c/d\xC3\xA9"}}},
      {"n%3Dx=%26", {{"n=x", "&"}}},
      {"%00=%FF", {{std::string(1, '\0'), "\xFF"}}},
      // A "%" without two hexadecimal digits stands for itself.
      {"a=%&b=%4&c=%zz&d=100%", {{"a", "%"}, {"b", "%4"}, {"c", "%zz"}, {"d", "100%"}}},
      {"a=%%41", {{"a", "%A"}}},
  };
  for (const auto& [body, pairs] : rows) EXPECT_EQ(parseQueryPairs(body), pairs) << body;
}

}  // namespace
}  // namespace pelko
