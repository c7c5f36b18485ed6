#include "base/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/interrupt.h"
#include "base/interruptible_io.h"

namespace pelko {

namespace {

// Opening a named pipe waits for a writer; a signal then ends the run.
int openForReading(const std::string& path) {
  const int fd = openInterruptibly(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw systemFailure(path, "openBinaryFile", errno);
  return fd;
}

// At most kReadSize bytes: the next ones (offset < 0), or those from offset on.
size_t readSome(int fd, char* buf, off_t offset, const std::string& path) {
  // A pipe or a device is waited on with the signals in view; a read of a
  // regular file at an offset does not wait, and a signal ends the run before it.
  throwIfInterrupted();
  const ssize_t n = offset < 0 ? readInterruptibly(fd, buf, FileContent::kReadSize)
                               : ::pread(fd, buf, FileContent::kReadSize, offset);
  if (n < 0) throw systemFailure(path, "hGetBufSome", errno);
  return static_cast<size_t>(n);
}

}  // namespace

std::shared_ptr<FileContent> FileContent::open(const std::string& path) {
  std::shared_ptr<FileContent> file(new FileContent);
  file->path_ = path;
  file->fd_ = openForReading(path);
  struct stat st;
  if (fstat(file->fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw systemFailure(path, "openBinaryFile", EISDIR);
    if (S_ISREG(st.st_mode)) file->size_ = static_cast<uint64_t>(st.st_size);
  }
  file->rereadable_ = file->size_ > 0;
  return file;
}

FileContent::~FileContent() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileContent::readAt(uint64_t offset, char* buf) const {
  return readSome(fd_, buf, static_cast<off_t>(offset), path_);
}

size_t FileContent::read(char* buf) const {
  started_ = true;
  return readSome(fd_, buf, -1, path_);
}

}  // namespace pelko
