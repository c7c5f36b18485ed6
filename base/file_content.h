// The contents of a file opened for reading in binary mode, read only when they
// are consumed, in reads of at most 32,760 bytes. Opening takes the file's kind
// and size once. A regular file of known size can be read again from any
// offset without disturbing other readers; a pipe, a device or a file whose
// size reads as 0 (those under /proc) gives its bytes once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pelko {

class FileContent {
 public:
  static constexpr size_t kReadSize = 32760;

  // Opens the path (its bytes unchanged). Raises IOFailure naming the path,
  // also for a directory.
  static std::shared_ptr<FileContent> open(const std::string& path);

  ~FileContent();
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  const std::string& path() const { return path_; }

  // Whether readAt() serves: a regular file whose size was not 0 when it was opened.
  bool rereadable() const { return rereadable_; }

  // The size when it was opened (0 for a pipe or device). Only a hint: the
  // file may have grown or shrunk since.
  uint64_t size() const { return size_; }

  // Reads the bytes from offset on into buf (at most kReadSize); 0 at the end.
  // Only for rereadable contents. Raises IOFailure naming the path.
  size_t readAt(uint64_t offset, char* buf) const;

  // Reads the next bytes into buf (at most kReadSize); 0 at the end. Raises
  // IOFailure naming the path on a read error.
  size_t read(char* buf) const;

  // Whether read() has been called: the bytes of contents that are not
  // rereadable are then gone, or going.
  bool started() const { return started_; }

 private:
  FileContent() = default;
  std::string path_;
  int fd_ = -1;
  bool rereadable_ = true;
  uint64_t size_ = 0;
  mutable bool started_ = false;
};

}  // namespace pelko
