/*
 * Turns an argument list into one value per declared field, or into the text and status with which
 * the process ends. Reader walks the arguments left to right, hands each to the long, one-letter
 * or positional branch, and stores values by field index. Help and version are only noted on the
 * way and are acted on after the whole list has been read, so a later error wins over an earlier
 * request for help. Errors travel as ReadError from any depth and become a CommandLineExit in
 * readArguments.
 */
#include "command/command_line.h"

#include <algorithm>
#include <string_view>

#include "command/help_text.h"

namespace pelko {

namespace {

// The first error ends the reading.
struct ReadError {
  // Held without a line break; failure() adds it.
  std::string message;
};

// The alternative chosen here decides how assign() stores later values, since assign() looks at
// what the field holds and not at its kind.
FieldValue defaultValue(FieldKind kind) {
  switch (kind) {
    case FieldKind::OptionalText:
      return std::optional<Text>();
    case FieldKind::Text:
      return Text();
    case FieldKind::TextList:
      break;
  }
  return std::vector<Text>();
}

// Sets a field to a value, or appends the value to a list.
void assign(FieldValue& field, std::string_view bytes) {
  // A repeated option overwrites a text or optional field but extends a list: "-u x2 -u x1" leaves
  // x1, while "-t x -t y" keeps both.
  const Text value = textFromLatin1(bytes);
  if (auto* list = std::get_if<std::vector<Text>>(&field)) {
    list->push_back(value);
  } else if (auto* optional = std::get_if<std::optional<Text>>(&field)) {
    *optional = value;
  } else {
    std::get<Text>(field) = value;
  }
}

// Keeps references to the declaration and the arguments, so both must outlive it. The entry
// values[i] belongs to mode.fields[i], positional fields included.
class Reader {
 public:
  Reader(const CommandLineMode& mode, const std::vector<std::string>& args)
      : mode_(mode), options_(optionsOf(mode)), args_(args) {
    for (const FieldMode& field : mode.fields) values.push_back(defaultValue(field.kind));
  }

  // Reads every argument, left to right; raises ReadError.
  void readAll() {
    bool onlyPositional = false;
    while (next_ < args_.size()) {
      // The index moves on before the argument is handled, so followingValue() finds the next one
      // and the loop later skips it.
      const std::string_view arg = args_[next_++];
      if (onlyPositional) {
        positional(arg);
      } else if (arg == "--") {
        // Only the first "--" is dropped; after it even "--" and "--help" are positional.
        onlyPositional = true;
      } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
        longOption(arg.substr(2));
      } else if (arg.size() > 1 && arg[0] == '-') {
        letterOptions(arg.substr(1));
      } else {
        // A lone "-" and an empty argument are too short for the branches above and end up here.
        positional(arg);
      }
    }
  }

  std::vector<FieldValue> values;
  std::optional<HelpFormat> help;
  bool version = false;
  int positionals = 0;

 private:
  // The text after "--": a name, then "=" and a value or not.
  void longOption(std::string_view text) {
    // Splits at the first "=", so "user=a=b" has the value "a=b". Without one, find gives npos and
    // substr takes the whole text as the name.
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const Option& option = findLong(name);
    const bool attached = equals != std::string_view::npos;
    const std::string_view value = attached ? text.substr(equals + 1) : std::string_view();
    switch (option.kind) {
      case OptionKind::Field:
        if (attached) {
          assign(values[option.field], value);
        } else {
          assign(values[option.field], followingValue("--" + std::string(text)));
        }
        break;
      case OptionKind::Help:
        // Help never takes the next argument: in "--help all" the word all is positional.
        help = attached ? helpFormat(value) : HelpFormat();
        break;
      case OptionKind::Version:
        // The test is for the "=", not for a value, so "--version=" is refused as well.
        if (attached)
          throw ReadError{"Unhandled argument to flag, none expected: --" + std::string(text)};
        version = true;
        break;
    }
  }

  // The text after "-": one or more one-letter options, the last one possibly
  // with its value.
  void letterOptions(std::string_view text) {
    // Each round takes one letter. "-Vu" notes the version, then finds nothing after u and takes
    // the next argument as its value.
    while (!text.empty()) {
      const char letter = text[0];
      const std::string_view rest = text.substr(1);
      const Option& option = findLetter(letter);
      switch (option.kind) {
        case OptionKind::Field:
          if (rest.empty()) {
            assign(values[option.field], followingValue(std::string("-") + letter));
          } else {
            // One "=" is dropped, so "-u=x1" equals "-ux1" and "-u==x" gives "=x".
            assign(values[option.field], rest[0] == '=' ? rest.substr(1) : rest);
          }
          return;
        case OptionKind::Help:
          if (!rest.empty() && rest[0] == '=') {
            help = helpFormat(rest.substr(1));
            return;
          }
          help = HelpFormat();
          break;
        case OptionKind::Version:
          if (!rest.empty() && rest[0] == '=') {
            throw ReadError{std::string("Unhandled argument to flag, none expected: -") + letter};
          }
          version = true;
          break;
      }
      text = rest;
    }
  }

  void positional(std::string_view arg) {
    // Counted before a place is found; readArguments compares the total with the required number.
    const int number = positionals++;
    for (size_t i = 0; i < mode_.fields.size(); ++i) {
      if (mode_.fields[i].argument == number) return assign(values[i], arg);
    }
    // Reached only when no field claims this number, so numbered fields fill first and the rest go
    // to the remaining one.
    for (size_t i = 0; i < mode_.fields.size(); ++i) {
      if (mode_.fields[i].remainingArguments) return assign(values[i], arg);
    }
    throw ReadError{"Unhandled argument, expected at most " +
                    std::to_string(requiredArguments(mode_)) + ": " + std::string(arg)};
  }

  // The argument after an option that requires a value, whatever it is.
  std::string_view followingValue(const std::string& typed) {
    if (next_ == args_.size()) throw ReadError{"Flag requires argument: " + typed};
    return args_[next_++];
  }

  static HelpFormat helpFormat(std::string_view value) {
    const std::optional<HelpFormat> format = parseHelpFormat(value);
    if (!format) {
      throw ReadError{"unrecognised help format, expected one of: all one def html text <NUMBER>"};
    }
    return *format;
  }

  // An exact long name, or else the one option with a long name that begins
  // with the given one.
  const Option& findLong(std::string_view name) const {
    // Exact names are tried before prefixes, so a name that also begins a longer one can still be
    // given.
    for (const Option& option : options_) {
      for (const std::string& longName : option.longNames) {
        if (longName == name) return option;
      }
    }
    // Options are counted apart from their names, so one option with two matching names is not
    // ambiguous. An empty name, as in "--=x", is a prefix of every long name.
    std::vector<const Option*> matches;
    std::vector<std::string> names;
    for (const Option& option : options_) {
      bool matched = false;
      for (const std::string& longName : option.longNames) {
        if (longName.compare(0, name.size(), name) != 0) continue;
        names.push_back(longName);
        matched = true;
      }
      if (matched) matches.push_back(&option);
    }
    if (matches.size() == 1) return *matches[0];
    if (matches.empty()) throw ReadError{"Unknown flag: --" + std::string(name)};
    std::string message = "Ambiguous flag '--" + std::string(name) + "', could be any of:";
    for (const std::string& candidate : names) message += " " + candidate;
    throw ReadError{message};
  }

  // Letters are compared exactly, so "-v" does not find "-V".
  const Option& findLetter(char letter) const {
    for (const Option& option : options_) {
      if (std::find(option.letters.begin(), option.letters.end(), letter) != option.letters.end()) {
        return option;
      }
    }
    throw ReadError{std::string("Unknown flag: -") + letter};
  }

  const CommandLineMode& mode_;
  const std::vector<Option> options_;
  const std::vector<std::string>& args_;
  // Index of the first argument not yet taken, advanced by both readAll() and followingValue().
  size_t next_ = 0;
};

CommandLineExit failure(const std::string& message) {
  return CommandLineExit{"", message + "\n", 1};
}

}  // namespace

std::variant<std::vector<FieldValue>, CommandLineExit> readArguments(
    const CommandLineMode& mode, const std::vector<std::string>& args) {
  Reader reader(mode, args);
  try {
    reader.readAll();
  } catch (const ReadError& e) {
    return failure(e.message);
  }
  // Help is tested before version, and both before the count of positional arguments, so "--help"
  // works without a message.
  if (reader.help) return CommandLineExit{helpText(mode, *reader.help), "", 0};
  if (reader.version) return CommandLineExit{versionText(mode), "", 0};
  const int required = requiredArguments(mode);
  if (reader.positionals < required) {
    return failure("Requires at least " + std::to_string(required) + " arguments, got " +
                   std::to_string(reader.positionals));
  }
  // A member is not moved implicitly on return; without std::move the vector would be copied.
  return std::move(reader.values);
}

}  // namespace pelko
