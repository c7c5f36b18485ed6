// The parsed command line: an optional GitHub user name ("-u", "--user"), the
// message, and the files to upload. Values are the arguments' bytes, one
// character per byte; nothing is decoded here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace pelko {

struct Params {
  std::optional<Text> user;
  Text message;
  std::vector<Text> files;
  bool operator==(const Params&) const = default;
};

// Parses the arguments that follow the program's name. Returns only with a
// complete Params: the help and version texts are written to standard output
// and end the process with status 0; a parse error is written bare to standard
// error and ends the process with status 1.
Params parseCommandLine(const std::vector<std::string>& args);

}  // namespace pelko
