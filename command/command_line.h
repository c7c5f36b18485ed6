// Reading a command line by its declaration: options and positional arguments
// in any order, unique-prefix abbreviations of long options, "--" ending the
// options, one-letter options run together. The outcome is either the fields'
// values or the process's end: a help or version text, or one error line.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "command/command_line_mode.h"

namespace pelko {

// The value of one field; the alternative follows the field's kind.
using FieldValue = std::variant<std::optional<Text>, Text, std::vector<Text>>;

// How the process ends instead of running: what goes to standard output and to
// standard error, and the exit status.
struct CommandLineExit {
  std::string out;
  std::string err;
  int status = 0;
  bool operator==(const CommandLineExit&) const = default;
};

// Reads the arguments that follow the program's name. Returns the value of
// every field of the declaration, in declaration order, starting from the
// defaults (absent, empty text, empty list); values are the arguments' bytes,
// one character per byte. Returns a CommandLineExit with status 0 and the help
// (which wins) or the version text when either was asked for, and with status 1
// and the first error's message and a line break when the arguments cannot be
// read or the required positional arguments are missing.
std::variant<std::vector<FieldValue>, CommandLineExit> readArguments(
    const CommandLineMode& mode, const std::vector<std::string>& args);

}  // namespace pelko
