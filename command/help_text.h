// The texts the help and version options print: the help as plain text wrapped
// to a width or as an HTML table, a bash completion script, the zsh notice, and
// the version line; and the help format words that choose between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_line_mode.h"

namespace pelko {

struct HelpFormat {
  enum class Style { Text, Html, Bash, Zsh };
  Style style = Style::Text;
  long width = 80;  // total width of plain text
};

// Reads the value of the help option: case-insensitive words separated by
// blanks, ":" or ","; each word sets one setting, later words winning ("def",
// "all", "one": the default contents; "text": plain text 80 wide; digits: plain
// text that wide; "html", "bash", "zsh"). An empty value is the default format.
// Returns nullopt when a word is none of these.
std::optional<HelpFormat> parseHelpFormat(std::string_view value);

// The help text in the format, each line ended by a line break.
std::string helpText(const CommandLineMode& mode, const HelpFormat& format);

// The summary line and a line break.
std::string versionText(const CommandLineMode& mode);

// Wraps one line of plain text: its leading blanks are kept and begin every
// resulting line; the words after them (split at runs of blanks, rejoined with
// the blanks that separated them) fill each line while the joined words stay
// strictly shorter than the width less those leading blanks. A word too long
// for that stands alone. A line of blanks only is returned unchanged.
std::vector<std::string> wrapLine(std::string_view line, long width);

}  // namespace pelko
