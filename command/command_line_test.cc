/*
 * Tests command-line reading from the arguments to the final outcome, first with the program's own
 * declaration through readCommandLine and then with an invented one through readArguments. Tables
 * pair argument lists with either the parameters read or the exact output, error line and status.
 * The help texts are compared character by character, so a change in wording, spacing or option
 * order shows up here. The last test covers what the program's own declaration cannot, such as two
 * options competing for a letter.
 */
#include "command/command_line.h"

#include <gtest/gtest.h>

#include "command/params.h"

namespace pelko {
namespace {

// The default help. Option texts start in one column, two spaces after the widest option,
// "--user=USER".
const std::string kHelp =
    "pelko version 0.0\n"
    "\n"
    "pelko [OPTIONS] MESSAGE [FILES]\n"
    "\n"
    "Common flags:\n"
    "  -u --user=USER  Github username\n"
    "  -? --help       Display help message\n"
    "  -V --version    Print version information\n";

// The same help at width 40. The help row, 38 characters on one line, is already wrapped, while
// the user row with 33 is not; continuation lines are indented to the text column.
const std::string kHelp40 =
    "pelko version 0.0\n"
    "\n"
    "pelko [OPTIONS] MESSAGE [FILES]\n"
    "\n"
    "Common flags:\n"
    "  -u --user=USER  Github username\n"
    "  -? --help       Display help\n"
    "                  message\n"
    "  -V --version    Print version\n"
    "                  information\n";

const std::string kVersion = "pelko version 0.0\n";

// Brackets keep empty arguments visible in a failure message: two empty ones print as "[][]".
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// Covers argument lists that yield parameters. The expected values are given in the order user
// name, message, files; an absent user name is nullopt, which differs from the empty text that
// "--user=" gives.
TEST(CommandLine, ReadsParams) {
  struct Row {
    std::vector<std::string> args;
    Params params;
  };
  const std::vector<Text> ab = {U"a", U"b"};
  const Row rows[] = {
      {{"msg"}, {std::nullopt, U"msg", {}}},
      // Options and positional arguments mix; every form of "-u".
      {{"-u", "x1", "msg", "a", "b"}, {U"x1", U"msg", ab}},
      {{"msg", "-u", "x1", "a", "b"}, {U"x1", U"msg", ab}},
      {{"msg", "a", "-ux1", "b"}, {U"x1", U"msg", ab}},
      {{"msg", "a", "b", "-u=x1"}, {U"x1", U"msg", ab}},
      {{"--us=x1", "msg", "a", "b"}, {U"x1", U"msg", ab}},
      {{"--u", "x1", "msg"}, {U"x1", U"msg", {}}},
      {{"--user", "x1", "msg"}, {U"x1", U"msg", {}}},
      {{"-u==x", "msg"}, {U"=x", U"msg", {}}},
      {{"--user=a=b", "msg"}, {U"a=b", U"msg", {}}},
      // The next argument is the value whatever it looks like.
      {{"-u", "--help", "msg"}, {U"--help", U"msg", {}}},
      {{"--user", "-V", "msg"}, {U"-V", U"msg", {}}},
      {{"-u", "", "msg"}, {U"", U"msg", {}}},
      // The last one wins; an empty value is present.
      {{"-u", "x2", "-u", "x1", "msg"}, {U"x1", U"msg", {}}},
      {{"--user=", "msg"}, {U"", U"msg", {}}},
      {{"-u=", "msg"}, {U"", U"msg", {}}},
      // "--" and "-" alone.
      {{"--", "-x", "-y"}, {std::nullopt, U"-x", {U"-y"}}},
      {{"--", "--help", "--"}, {std::nullopt, U"--help", {U"--"}}},
      {{"-", "f"}, {std::nullopt, U"-", {U"f"}}},
      {{""}, {std::nullopt, U"", {}}},
      {{"", ""}, {std::nullopt, U"", {U""}}},
      // Bytes are taken one character per byte, never decoded.
      {{"-u", "\xC3\xA9", "\xFF", "a\xC3"}, {U"\u00C3\u00A9", U"\u00FF", {U"a\u00C3"}}},
  };
  for (const Row& r : rows) {
    const auto outcome = readCommandLine(r.args);
    // Must be an ASSERT: std::get on the other alternative would throw and hide which arguments
    // were being read.
    ASSERT_TRUE(std::holds_alternative<Params>(outcome)) << joined(r.args);
    EXPECT_EQ(std::get<Params>(outcome), r.params) << joined(r.args);
  }
}

// Covers the argument lists that end the process with help, version or an error. Each row fills
// either the output or the error; the status follows from which one it is.
TEST(CommandLine, EndsTheRun) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // without its line break
  };
  // In "--user --help" the second word is the user name, so no help is shown and the message is
  // missing. In "-?all" the letters after ? are read as further options, so a is unknown; a format
  // has to follow "=". In "-?ux" the u takes x as its value and help still ends the run.
  const Row rows[] = {
      {{}, "", "Requires at least 1 arguments, got 0"},
      {{"-u", "x"}, "", "Requires at least 1 arguments, got 0"},
      {{"--user", "--help"}, "", "Requires at least 1 arguments, got 0"},
      // Help in its default format, even without a message; it wins over version.
      {{"--help"}, kHelp, ""},
      {{"-?"}, kHelp, ""},
      {{"--h"}, kHelp, ""},
      {{"--hel=def"}, kHelp, ""},
      {{"--help=all"}, kHelp, ""},
      {{"--help=one"}, kHelp, ""},
      {{"--help=text"}, kHelp, ""},
      {{"--help="}, kHelp, ""},
      {{"-?="}, kHelp, ""},
      {{"--help=1000"}, kHelp, ""},
      {{"--help", "--version"}, kHelp, ""},
      {{"-V", "-?"}, kHelp, ""},
      {{"-?V"}, kHelp, ""},
      {{"-V?"}, kHelp, ""},
      {{"--help", "all"}, kHelp, ""},
      {{"msg", "-u", "x", "--help", "f"}, kHelp, ""},
      {{"--help=40"}, kHelp40, ""},
      {{"-?=40"}, kHelp40, ""},
      {{"--help=HTML,40"}, kHelp40, ""},
      {{"--help=40", "--help"}, kHelp, ""},  // the last format given
      {{"-?ux", "msg"}, kHelp, ""},
      {{"--version"}, kVersion, ""},
      {{"-V"}, kVersion, ""},
      {{"--v", "msg"}, kVersion, ""},
      {{"-VV"}, kVersion, ""},
      // Reading errors, each ending the reading; they win over help and version.
      {{"-?all"}, "", "Unknown flag: -a"},
      {{"--help=xml"},
       "",
       "unrecognised help format, expected one of: all one def html text <NUMBER>"},
      {{"-?=40x"}, "", "unrecognised help format, expected one of: all one def html text <NUMBER>"},
      {{"--help=text,-1"},
       "",
       "unrecognised help format, expected one of: all one def html text <NUMBER>"},
      {{"--version", "--bogus"}, "", "Unknown flag: --bogus"},
      {{"--bogus", "--help"}, "", "Unknown flag: --bogus"},
      {{"--bogus=1", "msg"}, "", "Unknown flag: --bogus"},
      {{"--users", "x", "msg"}, "", "Unknown flag: --users"},
      {{"---u", "x", "msg"}, "", "Unknown flag: ---u"},
      {{"-v", "msg"}, "", "Unknown flag: -v"},
      {{"-U", "x", "msg"}, "", "Unknown flag: -U"},
      {{"--USER", "x", "msg"}, "", "Unknown flag: --USER"},
      {{"msg", "--user"}, "", "Flag requires argument: --user"},
      {{"msg", "--us"}, "", "Flag requires argument: --us"},
      {{"msg", "-u"}, "", "Flag requires argument: -u"},
      {{"msg", "-Vu"}, "", "Flag requires argument: -u"},
      {{"--vers=1", "msg"}, "", "Unhandled argument to flag, none expected: --vers=1"},
      {{"--version=", "msg"}, "", "Unhandled argument to flag, none expected: --version="},
      {{"-V=", "msg"}, "", "Unhandled argument to flag, none expected: -V"},
      {{"-?V=1"}, "", "Unhandled argument to flag, none expected: -V"},
      {{"--=x", "msg"}, "", "Ambiguous flag '--', could be any of: user help version"},
      {{"--=", "--help"}, "", "Ambiguous flag '--', could be any of: user help version"},
      // Only the first error counts.
      {{"-x", "--bogus"}, "", "Unknown flag: -x"},
  };
  for (const Row& r : rows) {
    const auto outcome = readCommandLine(r.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << joined(r.args);
    const CommandLineExit& exit = std::get<CommandLineExit>(outcome);
    // An empty error column stands for status 0 and nothing on standard error; otherwise the line
    // break is added and the status is 1.
    const CommandLineExit expected{r.out, r.err.empty() ? "" : r.err + "\n", r.err.empty() ? 0 : 1};
    EXPECT_EQ(exit, expected) << joined(r.args);
  }
}

// Covers the formats whose full text is not fixed here; the output is compared only as far as the
// expected beginning goes.
TEST(CommandLine, OtherFormats) {
  struct Row {
    std::vector<std::string> args;
    std::string starts;  // what the output begins with
  };
  const Row rows[] = {
      {{"--help=html"}, "<table"},
      {{"--help=all,HTML"}, "<table"},
      {{"--help=Bash"}, "# bash completion for pelko"},
      {{"--help=zsh"}, "# pelko: completion for zsh is not provided\n"},
      {{"--help=one:100"}, "pelko version 0.0\n"},
  };
  for (const Row& r : rows) {
    const auto outcome = readCommandLine(r.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << joined(r.args);
    const CommandLineExit& exit = std::get<CommandLineExit>(outcome);
    // substr stops at the end of the output, so output that is too short fails the comparison and
    // does not throw.
    EXPECT_EQ(exit.out.substr(0, r.starts.size()), r.starts) << joined(r.args);
    EXPECT_EQ(exit.err, "");
    EXPECT_EQ(exit.status, 0);
  }
  const std::string zsh = std::get<CommandLineExit>(readCommandLine({"--help=zsh"})).out;
  // The first line break is also the last character, so the text is a single line.
  EXPECT_EQ(zsh.find('\n'), zsh.size() - 1) << "one line";
}

// Looks for each row on its own, so the markup around the rows may change, but the cells and their
// text may not.
TEST(CommandLine, HtmlHoldsTheHelpContents) {
  const std::string html = std::get<CommandLineExit>(readCommandLine({"--help=html"})).out;
  // The heading lines span all three columns; an option row has its letter, its long form and its
  // help text in separate cells.
  for (const char* cell :
       {"<td colspan=\"3\">pelko version 0.0</td>",
        "<td colspan=\"3\">pelko [OPTIONS] MESSAGE [FILES]</td>",
        "<td colspan=\"3\">Common flags:</td>",
        "<tr><td>-u</td><td>--user=USER</td><td>Github username</td></tr>",
        "<tr><td>-?</td><td>--help</td><td>Display help message</td></tr>",
        "<tr><td>-V</td><td>--version</td><td>Print version information</td></tr>"}) {
    EXPECT_NE(html.find(cell), std::string::npos) << cell;
  }
  // Nine is the length of "</table>" with its line break, so nothing may follow the table.
  EXPECT_EQ(html.substr(html.size() - 9), "</table>\n");
}

// A declaration other than pelko's: how options and their letters follow from it.
TEST(CommandLine, OptionsFollowTheDeclaration) {
  // Here name and note compete for n, tag is alone with t, and Verbose meets the built-in V. Two
  // numbered arguments and no field for the rest make a third argument an error.
  const CommandLineMode mode =
      record("Test.Record", "Record",
             {
                 field("name", FieldKind::Text).valueName("N").helpText("a name"),
                 field("note", FieldKind::OptionalText).valueName("T").helpText("a note"),
                 field("tag", FieldKind::TextList).valueName("TAG").helpText("tags"),
                 field("Verbose", FieldKind::OptionalText).valueName("V").helpText("claims -V"),
                 field("first", FieldKind::Text).positional(0).valueName("FIRST"),
                 field("second", FieldKind::Text).positional(1).valueName("SECOND"),
             })
          .programName("prog")
          .summaryLine("prog 1");

  // Help is returned although both required arguments are missing. Options without a letter leave
  // that column blank, so the long forms stay aligned, and the positional fields appear only in
  // the usage line.
  const auto help = readArguments(mode, {"--help"});
  EXPECT_EQ(std::get<CommandLineExit>(help).out,
            "prog 1\n"
            "\n"
            "prog [OPTIONS] FIRST SECOND\n"
            "\n"
            "Common flags:\n"
            "     --name=N     a name\n"
            "     --note=T     a note\n"
            "  -t --tag=TAG    tags\n"
            "     --Verbose=V  claims -V\n"
            "  -? --help       Display help message\n"
            "  -V --version    Print version information\n");

  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // "--n" begins both name and note and is ambiguous, while "-n" belongs to neither and is
  // unknown. With numbers 0 and 1 declared, one argument is too few and the third is too many.
  const Row errors[] = {
      {{"--n=x", "a", "b"}, "Ambiguous flag '--n', could be any of: name note"},
      {{"-n", "x", "a", "b"}, "Unknown flag: -n"},
      {{"a"}, "Requires at least 2 arguments, got 1"},
      {{"a", "b", "c"}, "Unhandled argument, expected at most 2: c"},
  };
  for (const Row& r : errors) {
    const auto outcome = readArguments(mode, r.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << joined(r.args);
    // The whole outcome is compared, so the output must be empty and the status 1, not just the
    // message right.
    EXPECT_EQ(std::get<CommandLineExit>(outcome), (CommandLineExit{"", r.err + "\n", 1}));
  }

  // Mixes abbreviations with positional arguments. "--na" fits name but not note, and "--V" fits
  // Verbose but not version because case counts. The tag arrives in three forms, "-t x", "--ta=y"
  // and "-tz", which must collect in that order.
  const auto read =
      readArguments(mode, {"b1", "--na=n", "-t", "x", "--V=v", "--ta=y", "b2", "-tz"});
  ASSERT_TRUE(std::holds_alternative<std::vector<FieldValue>>(read));
  // Values stand in declaration order, not in the order typed, so b1 and b2 come last. The types
  // are spelled out because variants are equal only when they hold the same alternative; note was
  // not given and stays an absent optional.
  const std::vector<FieldValue> expected = {
      Text(U"n"),
      std::optional<Text>(),
      std::vector<Text>{U"x", U"y", U"z"},
      std::optional<Text>(U"v"),
      Text(U"b1"),
      Text(U"b2"),
  };
  EXPECT_EQ(std::get<std::vector<FieldValue>>(read), expected);
}

}  // namespace
}  // namespace pelko
