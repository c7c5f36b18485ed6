/*
 * Holds one table of byte strings and their exact literals, covering each kind of escape and the
 * characters that would extend one.
 */
#include "base/quoted_literal.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(QuotedLiteral, Table) {
  // Inputs such as "\xE9" "1" are split because the compiler would otherwise take the digit into
  // the hexadecimal escape.
  const std::pair<std::string, std::string> rows[] = {
      {"", R"("")"},
      {"plain text ~", R"("plain text ~")"},
      {R"({"a":"b"})", R"("{\"a\":\"b\"}")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\NUL\SOH\ESC\US")"},
      {"\x7f", R"("\DEL")"},
      {"caf\xE9", R"("caf\233")"},
      {"\xE9"
       "1",
       R"("\233\&1")"},  // a digit would extend the decimal escape
      {"\xE9"
       "a",
       R"("\233a")"},
      {"\x0eH", R"("\SO\&H")"},  // \SOH would read as one escape
      {"\x0eI", R"("\SOI")"},
      {"\x01"
       "1",
       R"("\SOH1")"},
      {"\xff\xff", R"("\255\255")"},
  };
  for (const auto& [bytes, literal] : rows) EXPECT_EQ(quotedLiteral(bytes), literal);
}

}  // namespace
}  // namespace pelko
