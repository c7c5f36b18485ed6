/*
 * Checks wrapLine and parseHelpFormat with one table of cases each. A loop runs the rows and adds
 * the input to the failure message, so a failing row can be told from the others. The tables pin
 * the edges: a joined line exactly as long as the width, widths of zero and below, a capped
 * number, and a single bad word that makes the whole value invalid.
 */
#include "command/help_text.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(WrapLine, Table) {
  struct Row {
    std::string line;
    long width;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"", 80, {""}},
      {"   ", 2, {"   "}},
      {"abc def", 8, {"abc def"}},     // 7 < 8
      {"abc def", 7, {"abc", "def"}},  // not strictly shorter
      {"abc  def", 9, {"abc  def"}},   // the separating blanks are kept
      {"abc  def", 8, {"abc", "def"}},
      {"abc def ", 80, {"abc def"}},           // trailing blanks are no word
      {"abcdefgh ij", 4, {"abcdefgh", "ij"}},  // a long word stands alone, unbroken
      {"ab cd ef", 0, {"ab", "cd", "ef"}},
      {"ab cd ef", -5, {"ab", "cd", "ef"}},
      {"  ab cd ef", 7, {"  ab", "  cd", "  ef"}},  // leading blanks count and repeat
      {"  ab cd ef", 8, {"  ab cd", "  ef"}},
  };
  for (const Row& r : rows) {
    // The brackets make leading and trailing blanks visible in the message.
    EXPECT_EQ(wrapLine(r.line, r.width), r.lines) << "[" << r.line << "] " << r.width;
  }
}

TEST(HelpFormatWords, Table) {
  using Style = HelpFormat::Style;
  struct Row {
    std::string value;
    std::optional<HelpFormat> format;
  };
  const Row rows[] = {
      {"", HelpFormat{Style::Text, 80}},
      {"def", HelpFormat{Style::Text, 80}},
      {"ALL", HelpFormat{Style::Text, 80}},
      {"One", HelpFormat{Style::Text, 80}},
      {"40", HelpFormat{Style::Text, 40}},
      {"007", HelpFormat{Style::Text, 7}},
      {"0", HelpFormat{Style::Text, 0}},
      {"99999999999999999999999", HelpFormat{Style::Text, 1000000000}},
      {"HTML", HelpFormat{Style::Html, 80}},
      {"all,html", HelpFormat{Style::Html, 80}},
      {"one:100", HelpFormat{Style::Text, 100}},
      {"html 40", HelpFormat{Style::Text, 40}},  // a later word wins
      {"40,html", HelpFormat{Style::Html, 40}},
      {"40 text", HelpFormat{Style::Text, 80}},
      {" ,:bash:, ", HelpFormat{Style::Bash, 80}},
      {"zsh", HelpFormat{Style::Zsh, 80}},
      {"xml", std::nullopt},
      {"text;", std::nullopt},
      {"4o", std::nullopt},
      {"-1", std::nullopt},
      {"html,xml", std::nullopt},
  };
  for (const Row& r : rows) {
    const std::optional<HelpFormat> format = parseHelpFormat(r.value);
    // Ends the test at the first row that disagrees about validity, because the lines below
    // dereference both optionals.
    ASSERT_EQ(format.has_value(), r.format.has_value()) << r.value;
    if (!format) continue;
    EXPECT_EQ(format->style, r.format->style) << r.value;
    // Compared for the other styles too, so "html" must leave an earlier width alone: "40,html"
    // keeps 40.
    EXPECT_EQ(format->width, r.format->width) << r.value;
  }
}

}  // namespace
}  // namespace pelko
