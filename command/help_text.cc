#include "command/help_text.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace pelko {

namespace {

constexpr long kWidestHelp = 1000000000;  // a larger number wraps nothing more

// One line of the help: plain text, or a row of three columns.
struct HelpLine {
  std::string text;                   // a plain line
  // Empty for a plain line: plainText and htmlText tell the two kinds apart by this alone, so a
  // row must fill it.
  std::vector<std::string> columns;   // a row, each column with its leading blanks
  std::vector<std::string> contents;  // a row's columns without them, for HTML
};

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// Lists the summary, the usage line and one row per option. No width is applied here, so the
// wrapped text and the HTML table can start from the same list.
std::vector<HelpLine> helpLines(const CommandLineMode& mode) {
  std::vector<HelpLine> lines;
  auto plain = [&lines](std::string text) { lines.push_back(HelpLine{std::move(text), {}, {}}); };
  plain(mode.summary);
  plain("");

  // The usage line: the numbered arguments' placeholders in order, then the
  // remaining arguments' one in brackets.
  std::vector<const FieldMode*> numbered;
  std::string remaining;
  for (const FieldMode& field : mode.fields) {
    if (field.argument) numbered.push_back(&field);
    if (field.remainingArguments) remaining = "[" + field.placeholder + "]";
  }
  // Every field collected here has an argument, so both dereferences hold. Fields may be declared
  // in any order; position 0 still comes before position 1.
  std::sort(numbered.begin(), numbered.end(),
            [](const FieldMode* a, const FieldMode* b) { return *a->argument < *b->argument; });
  std::vector<std::string> usage = {mode.program, "[OPTIONS]"};
  for (const FieldMode* field : numbered) usage.push_back(field->placeholder);
  if (!remaining.empty()) usage.push_back(remaining);
  plain(join(usage, " "));
  plain("");

  plain("Common flags:");
  for (const Option& option : optionsOf(mode)) {
    std::vector<std::string> letters;
    for (char letter : option.letters) letters.push_back(std::string("-") + letter);
    std::vector<std::string> names;
    for (const std::string& name : option.longNames) names.push_back("--" + name);
    if (!names.empty()) names[0] += option.valueShown;
    HelpLine row;
    row.contents = {join(letters, " "), join(names, " "), option.help};
    row.columns = {"  " + row.contents[0], " " + row.contents[1], "  " + row.contents[2]};
    lines.push_back(row);
  }
  return lines;
}

std::string plainText(const std::vector<HelpLine>& lines, long width) {
  std::array<size_t, 2> widths{0, 0};
  for (const HelpLine& line : lines) {
    if (line.columns.empty()) continue;
    // The third column is not measured, since it is the one that gets wrapped.
    for (size_t c = 0; c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], line.columns[c].size());
    }
  }
  // Signed, because a narrow width makes the subtraction below go negative; wrapLine then puts
  // each word on its own line.
  const long before = static_cast<long>(widths[0] + widths[1]);

  std::string out;
  for (const HelpLine& line : lines) {
    if (line.columns.empty()) {
      for (const std::string& piece : wrapLine(line.text, width)) out += piece + "\n";
      continue;
    }
    std::string start = line.columns[0];
    start.resize(widths[0], ' ');
    start += line.columns[1];
    start.resize(widths[0] + widths[1], ' ');
    // The last column's own two blanks count against its width.
    const std::vector<std::string> pieces = wrapLine(line.columns[2], width - before - 2);
    // Later pieces are indented by blanks as wide as the first two columns. An option without help
    // still prints its row, as wrapLine returns a line of blanks as one piece.
    for (size_t i = 0; i < pieces.size(); ++i) {
      out += (i == 0 ? start : std::string(widths[0] + widths[1], ' ')) + pieces[i] + "\n";
    }
  }
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string htmlText(const std::vector<HelpLine>& lines) {
  std::string out = "<table class=\"help\">\n";
  for (const HelpLine& line : lines) {
    if (line.columns.empty()) {
      // The entity for an empty line is added as it is; escapeHtml would escape its ampersand and
      // make it show as text.
      out += "<tr><td colspan=\"3\">" + (line.text.empty() ? "&nbsp;" : escapeHtml(line.text)) +
             "</td></tr>\n";
      continue;
    }
    out += "<tr>";
    for (const std::string& cell : line.contents) out += "<td>" + escapeHtml(cell) + "</td>";
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

// Completes the options' forms where a word begins with "-", nothing after an
// option that wants a separate value, and file names everywhere else.
std::string bashScript(const CommandLineMode& mode) {
  const std::vector<Option> options = optionsOf(mode);
  std::vector<std::string> words;
  std::vector<std::string> wantValue;  // the forms after which the next word is a value
  std::vector<std::string> allNames;
  for (const Option& option : options) {
    // All names are gathered first, because the prefix count below has to compare against options
    // that come later too.
    for (const std::string& name : option.longNames) allNames.push_back(name);
  }
  for (const Option& option : options) {
    for (char letter : option.letters) words.push_back(std::string("-") + letter);
    for (const std::string& name : option.longNames) words.push_back("--" + name);
    if (option.kind != OptionKind::Field) continue;
    for (char letter : option.letters) wantValue.push_back(std::string("-") + letter);
    for (const std::string& name : option.longNames) {
      // Adds each prefix that only one long name begins with. With the names "user" and "update",
      // "--u" is claimed twice and left out, while "--us" is kept. The full name is kept even when
      // a longer name begins with it, as "files" does with "file".
      for (size_t n = 1; n <= name.size(); ++n) {
        const std::string prefix = name.substr(0, n);
        const auto claims = std::count_if(allNames.begin(), allNames.end(), [&](const auto& other) {
          return other.compare(0, n, prefix) == 0;
        });
        if (claims == 1 || prefix == name) wantValue.push_back("--" + prefix);
      }
    }
  }
  std::string patterns;
  for (const std::string& form : wantValue) {
    if (!patterns.empty()) patterns += "|";
    patterns += "'" + form + "'";
  }
  const std::string function = "_" + mode.program;

  std::string out;
  out += "# bash completion for " + mode.program + "; load it with: source <(" + mode.program +
         " --help=bash)\n";
  out += function + "()\n{\n";
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  out += "    local i word value=0 rest=0\n";
  // The script replays the words before the cursor. A word after a value option is skipped
  // whatever it looks like, so "--" there does not set rest; elsewhere "--" ends the options, and
  // later words beginning with "-" complete as file names.
  out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  out += "        word=\"${COMP_WORDS[i]}\"\n";
  out += "        if ((value)); then\n";
  out += "            value=0\n";
  out += "        elif ((!rest)); then\n";
  out += "            case \"$word\" in\n";
  out += "                --) rest=1 ;;\n";
  // Left out when no option wants a value, as a case arm without a pattern is a syntax error in
  // bash.
  if (!patterns.empty()) out += "                " + patterns + ") value=1 ;;\n";
  out += "            esac\n";
  out += "        fi\n";
  out += "    done\n";
  out += "    COMPREPLY=()\n";
  out += "    if ((value)); then\n";
  out += "        return 0\n";
  out += "    fi\n";
  out += "    if ((!rest)) && [[ \"$cur\" == -* ]]; then\n";
  out += "        mapfile -t COMPREPLY < <(compgen -W '" + join(words, " ") + "' -- \"$cur\")\n";
  out += "    else\n";
  out += "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
  out += "    fi\n";
  out += "    return 0\n";
  out += "}\n";
  out += "complete -o filenames -F " + function + " " + mode.program + "\n";
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ':' || c == ','; }

}  // namespace

std::optional<HelpFormat> parseHelpFormat(std::string_view value) {
  HelpFormat format;
  size_t i = 0;
  while (i < value.size()) {
    if (isBlank(value[i])) {
      ++i;
      continue;
    }
    std::string word;
    for (; i < value.size() && !isBlank(value[i]); ++i) word += asciiLower(value[i]);

    if (word == "def" || word == "all" || word == "one") {
      // Which sub-commands to cover: there are none, so the contents stay the same.
    } else if (word == "text") {
      format.style = HelpFormat::Style::Text;
      format.width = 80;
    } else if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      long width = 0;
      for (char c : word) width = std::min(kWidestHelp, width * 10 + (c - '0'));
      format.style = HelpFormat::Style::Text;
      format.width = width;
    } else if (word == "html") {
      format.style = HelpFormat::Style::Html;
    } else if (word == "bash") {
      format.style = HelpFormat::Style::Bash;
    } else if (word == "zsh") {
      format.style = HelpFormat::Style::Zsh;
    } else {
      return std::nullopt;
    }
  }
  return format;
}

std::string helpText(const CommandLineMode& mode, const HelpFormat& format) {
  switch (format.style) {
    case HelpFormat::Style::Html:
      return htmlText(helpLines(mode));
    case HelpFormat::Style::Bash:
      return bashScript(mode);
    case HelpFormat::Style::Zsh:
      return "# " + mode.program + ": completion for zsh is not provided\n";
    case HelpFormat::Style::Text:
      break;
  }
  return plainText(helpLines(mode), format.width);
}

std::string versionText(const CommandLineMode& mode) { return mode.summary + "\n"; }

std::vector<std::string> wrapLine(std::string_view line, long width) {
  const size_t lead = std::min(line.find_first_not_of(' '), line.size());
  // From here on the line has at least one word, so current is filled before the final push.
  if (lead == line.size()) return {std::string(line)};
  const std::string prefix(line.substr(0, lead));
  const long available = width - static_cast<long>(lead);

  std::vector<std::string> lines;
  std::string current;
  size_t i = lead;
  while (i < line.size()) {
    const size_t wordStart = line.find_first_not_of(' ', i);
    if (wordStart == std::string_view::npos) break;
    const size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
    const std::string_view separator = line.substr(i, wordStart - i);
    const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
    // For "  ab cd ef" at width 8, available is 6: "ab cd" has 5 characters and fits, but " ef"
    // would make it 8, so "ab cd" is closed and "ef" begins the next line. The separator is
    // dropped at such a break. An empty current takes its word untested, which lets a too long
    // word through whole.
    if (current.empty()) {
      current = word;
    } else if (static_cast<long>(current.size() + separator.size() + word.size()) < available) {
      current += separator;
      current += word;
    } else {
      lines.push_back(prefix + current);
      current = word;
    }
    i = wordEnd;
  }
  lines.push_back(prefix + current);
  return lines;
}

}  // namespace pelko
