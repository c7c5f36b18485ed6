/*
 * Builds the declaration of a command line and derives its options from it. A declaration grows by
 * chained calls that each return a changed copy, first for the fields and then for the record
 * around them. From the finished value, optionsOf() lists what may be typed and
 * requiredArguments() says how many positional arguments must be present.
 */
#include "command/command_line_mode.h"

#include <algorithm>
#include <map>
#include <utility>

namespace pelko {

namespace {

// Tests whether a number is present, not its value, so argument 0 counts as positional.
bool isOption(const FieldMode& field) { return !field.argument && !field.remainingArguments; }

}  // namespace

FieldMode field(std::string name, FieldKind kind) {
  FieldMode mode;
  mode.name = std::move(name);
  mode.kind = kind;
  return mode;
}

// Works on a copy, so it can be chained on a temporary and leaves the field it is called on
// unchanged.
FieldMode FieldMode::valueName(std::string text) const {
  FieldMode next = *this;
  next.placeholder = std::move(text);
  return next;
}

FieldMode FieldMode::helpText(std::string text) const {
  FieldMode next = *this;
  next.help = std::move(text);
  return next;
}

FieldMode FieldMode::positional(int number) const {
  FieldMode next = *this;
  next.argument = number;
  return next;
}

FieldMode FieldMode::remaining() const {
  FieldMode next = *this;
  next.remainingArguments = true;
  return next;
}

CommandLineMode record(std::string typeName, std::string constructor,
                       std::vector<FieldMode> fields) {
  CommandLineMode mode;
  mode.typeName = std::move(typeName);
  mode.constructor = std::move(constructor);
  mode.fields = std::move(fields);
  return mode;
}

CommandLineMode CommandLineMode::programName(std::string text) const {
  CommandLineMode next = *this;
  next.program = std::move(text);
  return next;
}

CommandLineMode CommandLineMode::summaryLine(std::string text) const {
  CommandLineMode next = *this;
  next.summary = std::move(text);
  return next;
}

// Counts the claims to each first letter before giving any out, because a shared letter goes to
// nobody: with name, note and tag, only tag gets one, "-t".
std::vector<Option> optionsOf(const CommandLineMode& mode) {
  const std::vector<char> builtinLetters = {'?', 'V'};
  std::map<char, int> claims;
  for (const FieldMode& field : mode.fields) {
    if (isOption(field) && !field.name.empty()) ++claims[field.name[0]];
  }

  std::vector<Option> options;
  for (size_t i = 0; i < mode.fields.size(); ++i) {
    const FieldMode& field = mode.fields[i];
    if (!isOption(field)) continue;
    Option option;
    option.kind = OptionKind::Field;
    // Indexes the full field list, not the list of options, so the reader can use it directly on
    // its values.
    option.field = i;
    option.longNames = {field.name};
    if (!field.name.empty()) {
      const char letter = field.name[0];
      // Built-in letters are never given away, so a field named Verbose has only its long form.
      const bool taken =
          std::find(builtinLetters.begin(), builtinLetters.end(), letter) != builtinLetters.end();
      if (!taken && claims[letter] == 1) option.letters = {letter};
    }
    option.valueShown = "=" + field.placeholder;
    option.help = field.help;
    options.push_back(option);
  }
  options.push_back(Option{OptionKind::Help, 0, {'?'}, {"help"}, "", "Display help message"});
  options.push_back(
      Option{OptionKind::Version, 0, {'V'}, {"version"}, "", "Print version information"});
  return options;
}

int requiredArguments(const CommandLineMode& mode) {
  // Numbers 0 and 1 give 2; a field for the remaining arguments adds nothing.
  int required = 0;
  for (const FieldMode& field : mode.fields) {
    if (field.argument) required = std::max(required, *field.argument + 1);
  }
  return required;
}

}  // namespace pelko
