// For tests: a FileContent on given bytes, opened as the program opens a path
// (through /proc/self/fd, as a shell's "<(...)" hands one over): a file in
// memory, which can be read again, or a pipe, which gives its bytes once.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/file_content.h"

namespace pelko {

// The bytes as a regular file (rereadable unless empty, since its size then
// reads as 0) or in a pipe whose writer has gone (at most 64 KiB, what a pipe holds).
inline std::shared_ptr<FileContent> fileWith(const std::string& bytes, bool rereadable = true) {
  int fds[2];
  if (rereadable) {
    fds[0] = fds[1] = memfd_create("pelko-test", MFD_CLOEXEC);
    if (fds[0] < 0) throw std::runtime_error("fileWith: no memory file");
  } else {
    if (bytes.size() > 65536) throw std::logic_error("fileWith: more than a pipe holds");
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("fileWith: no pipe");
  }
  auto closeBoth = [&fds] {
    close(fds[0]);
    if (fds[1] != fds[0]) close(fds[1]);
  };
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
    if (n <= 0) {
      closeBoth();
      throw std::runtime_error("fileWith: cannot write the bytes");
    }
    at += static_cast<size_t>(n);
  }
  // Opened while the pipe still has its writer, so that opening does not wait for one.
  std::shared_ptr<FileContent> file;
  try {
    file = FileContent::open("/proc/self/fd/" + std::to_string(fds[0]));
  } catch (...) {
    closeBoth();
    throw;
  }
  closeBoth();
  return file;
}

}  // namespace pelko
