// The failures that end a run. A Failure carries the message the user sees
// after "pelko: "; an IOFailure is a failure of the operating system's input
// and output (a file, a stream, the environment), kept apart so that the one
// step that absorbs I/O failures can catch exactly those.
#pragma once

#include <stdexcept>
#include <string>

namespace pelko {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

class IOFailure : public Failure {
 public:
  explicit IOFailure(const std::string& message) : Failure(message) {}
};

// The IOFailure of a path at which there is no file, for a caller that takes
// absence apart from the other failures.
class NoSuchFile : public IOFailure {
 public:
  explicit NoSuchFile(const IOFailure& failure) : IOFailure(failure) {}
};

// An IOFailure for a failed system call: "<what>: <operation>: <strerror(err)>",
// for example "notes.txt: openBinaryFile: does not exist (No such file or directory)".
IOFailure systemFailure(const std::string& what, const std::string& operation, int err);

}  // namespace pelko
