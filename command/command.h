// One run of pelko, from the command line to the rewritten configuration file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"
#include "command/config.h"
#include "github/gist.h"

namespace pelko {

// The main flow: parse, load the configuration, authorise with Twitter when no
// credential is stored, ask for the GitHub password when a user name is given,
// open the files, upload the gist, post the tweet, save the configuration.
// Failures other than the absorbed I/O failures of loading pass out of it.
void commandMain(const std::vector<std::string>& args);

// Reads every setting (the base URLs, the consumer key and secret and their
// shifts) and keeps it for the run. Raises Failure naming the first variable
// that cannot be used.
void checkSettings();

// "$HOME/.pelkorc", joined as plain strings. Raises IOFailure when HOME is unset.
std::string configFilePath();

// readConfig of configFilePath(), or emptyConfig when there is no file or on
// any I/O failure. When a file is there but could not be read, passedOver is
// set to that failure, so that the save leaves the file alone.
Config loadConfig(std::optional<IOFailure>& passedOver);

// "Github password: ", echo off while one line is read, then a line break.
Text promptGithubPassword();

// Opens every path, in order, and makes one GistFile per path; nothing is read yet.
std::vector<GistFile> readGistFiles(const std::vector<Text>& paths);

// The part of the lossily decoded path after its last "/".
Text gistFilenameOf(const Text& path);

}  // namespace pelko
