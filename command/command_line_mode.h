// The declaration a command line is parsed from: a record's fields, each with
// its annotations (placeholder, help text, positional argument), plus the
// program's name and summary line. The options follow from it: every field
// that takes no positional argument, then the built-in help and version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelko {

enum class FieldKind { OptionalText, Text, TextList };

// One field of the record, in declaration order.
struct FieldMode {
  std::string name;  // the field's name; an option's long name
  FieldKind kind = FieldKind::Text;
  std::string placeholder;          // the value's name in help ("USER")
  std::string help;                 // an option's help text
  std::optional<int> argument;      // positional argument number, from 0
  bool remainingArguments = false;  // receives every positional argument left over

  // Annotations, each returning the field with one more attached.
  FieldMode valueName(std::string text) const;
  FieldMode helpText(std::string text) const;
  FieldMode positional(int number) const;
  FieldMode remaining() const;
};

// A field of the record with no annotations yet.
FieldMode field(std::string name, FieldKind kind);

struct CommandLineMode {
  std::string typeName;     // qualified name of the record
  std::string constructor;  // the record's single constructor
  std::vector<FieldMode> fields;
  std::string program;  // named in help, whatever the process was started as
  std::string summary;  // first line of help; the whole version text

  CommandLineMode programName(std::string text) const;
  CommandLineMode summaryLine(std::string text) const;
};

// A record and its fields, in declaration order, with no annotations yet.
CommandLineMode record(std::string typeName, std::string constructor,
                       std::vector<FieldMode> fields);

enum class OptionKind { Field, Help, Version };

// One option as the reader and the help see it.
struct Option {
  OptionKind kind = OptionKind::Field;
  size_t field = 0;  // index into CommandLineMode::fields, for OptionKind::Field
  std::vector<char> letters;
  std::vector<std::string> longNames;
  std::string valueShown;  // appended to the first long form in help ("=USER")
  std::string help;
};

// The options of a declaration, in order: the record's options (fields that
// are neither numbered nor remaining positional arguments), then help ("-?",
// "--help") and version ("-V", "--version"). A record option gets the first
// letter of its name as its one-letter form unless another option already has
// that letter or more than one option would claim it.
std::vector<Option> optionsOf(const CommandLineMode& mode);

// How many positional arguments the declaration requires: one more than the
// highest argument number, 0 when there is none.
int requiredArguments(const CommandLineMode& mode);

}  // namespace pelko
