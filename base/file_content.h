// The contents of a file opened for reading in binary mode, read only when they
// are consumed, in reads of at most 32,760 bytes; the file is closed once a read
// returns no bytes. Tests may make one from bytes in memory instead.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace pelko {

class FileContent {
 public:
  static constexpr size_t kReadSize = 32760;

  // Opens the path (its bytes unchanged). Raises IOFailure naming the path.
  static std::shared_ptr<FileContent> open(const std::string& path);
  static std::shared_ptr<FileContent> fromBytes(std::string bytes);

  ~FileContent();
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  // Reads the next bytes into buf (at most kReadSize); 0 at the end. Raises
  // IOFailure naming the path on a read error.
  size_t read(char* buf);

  const std::string& path() const { return path_; }

  // The number of bytes left to read as far as the file system tells (0 when it
  // cannot, as for a pipe). Only a hint, for reserving memory.
  size_t sizeHint() const;

 private:
  FileContent() = default;
  std::string path_;
  int fd_ = -1;
  std::string bytes_;  // for fromBytes
  size_t offset_ = 0;
};

}  // namespace pelko
