#include "base/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/interrupt.h"
#include "base/interruptible_io.h"

namespace pelko {

std::shared_ptr<FileContent> FileContent::open(const std::string& path) {
  std::shared_ptr<FileContent> file(new FileContent);
  file->path_ = path;
  int fd;
  // Opening a named pipe waits for a writer; an interrupt then ends the run.
  fd = openInterruptibly(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw systemFailure(path, "openBinaryFile", errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw systemFailure(path, "openBinaryFile", EISDIR);
  }
  file->fd_ = fd;
  return file;
}

std::shared_ptr<FileContent> FileContent::fromBytes(std::string bytes) {
  std::shared_ptr<FileContent> file(new FileContent);
  file->path_ = "<bytes>";
  file->bytes_ = std::move(bytes);
  return file;
}

FileContent::~FileContent() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileContent::sizeHint() const {
  if (fd_ < 0) return bytes_.size() - offset_;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  return at >= 0 && at < st.st_size ? static_cast<size_t>(st.st_size - at) : 0;
}

size_t FileContent::read(char* buf) {
  if (fd_ < 0) {
    const size_t n = std::min(kReadSize, bytes_.size() - offset_);
    std::memcpy(buf, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = readInterruptibly(fd_, buf, kReadSize);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      ::close(fd_);
      fd_ = -1;
      offset_ = bytes_.size();
      return 0;
    }
    if (errno == EINTR) {
      throwIfInterrupted();
      continue;
    }
    throw systemFailure(path_, "hGetBufSome", errno);
  }
}

}  // namespace pelko
