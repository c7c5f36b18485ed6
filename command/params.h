// The parsed command line: an optional GitHub user name ("-u", "--user"), the
// message, and the files to upload. Values are the arguments' bytes, one
// character per byte; nothing is decoded here.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "command/command_line.h"
#include "command/command_line_mode.h"

namespace pelko {

struct Params {
  std::optional<Text> user;
  Text message;
  std::vector<Text> files;
  bool operator==(const Params&) const = default;
};

// The declaration of the command line: the option "--user" ("USER", "Github
// username"), the message as the first positional argument, the files as the
// rest; program "pelko", summary "pelko version 0.0".
extern const CommandLineMode paramsMode;

// Reads the arguments that follow the program's name by paramsMode, without
// writing anything or ending the process: returns the Params, or what to write
// and the status to end with (help, version, or a parse error).
std::variant<Params, CommandLineExit> readCommandLine(const std::vector<std::string>& args);

// Parses the arguments that follow the program's name. Returns only with a
// complete Params: the help and version texts are written to standard output
// and end the process with status 0; a parse error is written bare to standard
// error and ends the process with status 1. Raises BrokenPipe or IOFailure when
// the help or version text cannot be written.
Params parseCommandLine(const std::vector<std::string>& args);

}  // namespace pelko
