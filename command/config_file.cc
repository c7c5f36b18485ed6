#include "command/config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/interruptible_io.h"

namespace pelko {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes it now; 0 or the error.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

IOFailure notRegularFile(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return systemFailure(path, "openBinaryFile", EISDIR);
  return IOFailure(path + ": openBinaryFile: inappropriate type (not a regular file)");
}

// Whether the kernel's protected-links rule lets this user follow the link.
bool mayFollow(const struct stat& link, const std::string& folder) {
  if (link.st_uid == geteuid()) return true;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  return (st.st_mode & shared) != shared || st.st_uid == link.st_uid;
}

// A name for the new file in the folder: short whatever the target's name.
std::string newFileName(const std::string& folder) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + "/.pelkorc-";
  for (int i = 0; i < 6; ++i) name += kLetters[arc4random_uniform(sizeof kLetters - 1)];
  return name;
}

constexpr int kNameTries = 100;

// An unnamed file gets its name through /proc/self/fd, which a chroot or a
// sandbox may lack.
bool unnamedFileCanBeNamed() { return access("/proc/self/fd", X_OK) == 0; }

// The file of the new bytes, in the folder of the file it will replace:
// unnamed until it is put in place, or named from the start where the
// filesystem has no unnamed files or one could not be named. Its name is
// removed again on every way out unless it has been renamed into place.
class NewFile {
 public:
  // Check error() afterwards.
  NewFile(const std::string& folder, const std::string& path) : folder_(folder), path_(path) {
    int fd = -1;
    if (unnamedFileCanBeNamed()) {
      fd = openToTheEnd(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnly);
    } else {
      errno = EOPNOTSUPP;  // as where the filesystem has none
    }
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {  // no unnamed files here
      for (int tries = 0; fd < 0 && tries < kNameTries; ++tries) {
        name_ = newFileName(folder);
        fd = openToTheEnd(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kOwnerOnly);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) name_.clear();
    }
    if (fd < 0) {
      error_ = errno;
      return;
    }
    fd_ = fd;
    // Exactly owner read and write, whatever the umask.
    if (fchmod(fd_, kOwnerOnly) != 0) error_ = errno;
  }
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty() && !renamed_) ::unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // 0, or the error of making the file.
  int error() const { return error_; }

  void write(std::string_view bytes) {
    // The writes and syncs of a save finish once begun, whatever signal arrives.
    if (writeAllToTheEnd(fd_, bytes) != 0) fail("hPutBuf", errno);
  }

  // Flushes the bytes to disk, names the file and renames it over target.
  void moveOver(const std::string& target) {
    if (syncToTheEnd(fd_) != 0) fail("hFlush", errno);
    if (name_.empty()) nameIt();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("hClose", errno);
    if (rename(name_.c_str(), target.c_str()) != 0) fail("renameFile", errno);
    renamed_ = true;
  }

 private:
  void nameIt() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < kNameTries; ++tries) {
      std::string name = newFileName(folder_);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return;
      }
      if (errno != EEXIST) break;
    }
    fail("renameFile", errno);
  }

  [[noreturn]] void fail(const char* operation, int err) {
    throw systemFailure(path_, operation, err);
  }

  std::string folder_;
  std::string path_;  // as the caller named it, for messages
  std::string name_;  // empty while the file is unnamed
  int fd_ = -1;
  int error_ = 0;
  bool renamed_ = false;
};

// The save in place, for where replacing would break the setup: the file itself made owner-only,
// cut to length zero, written and synced.
void rewriteInPlace(Descriptor& file, const std::string& path, std::string_view bytes) {
  if (fchmod(file.get(), kOwnerOnly) != 0) throw systemFailure(path, "openBinaryFile", errno);
  if (truncateToTheEnd(file.get(), 0) != 0) throw systemFailure(path, "openBinaryFile", errno);
  if (writeAllToTheEnd(file.get(), bytes) != 0) throw systemFailure(path, "hPutBuf", errno);
  if (syncToTheEnd(file.get()) != 0) throw systemFailure(path, "hFlush", errno);
  if (const int err = file.close()) throw systemFailure(path, "hClose", err);
}

}  // namespace

std::string followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (hops == 40) throw systemFailure(path, "openBinaryFile", ELOOP);
    const std::string folder = folderOf(current);
    if (!mayFollow(st, folder)) throw systemFailure(path, "openBinaryFile", EACCES);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) throw systemFailure(path, "openBinaryFile", errno);
    if (static_cast<size_t>(n) == target.size()) {
      throw systemFailure(path, "openBinaryFile", ENAMETOOLONG);
    }
    target.resize(static_cast<size_t>(n));
    current = target.front() == '/' ? target : folder + "/" + target;
  }
}

std::string readWholeFile(const std::string& path) {
  // O_NOFOLLOW: only the links followLinks allowed are followed.
  Descriptor file(
      openToTheEnd(followLinks(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    const int err = errno;
    if (err == ENOENT) throw NoSuchFile(systemFailure(path, "openBinaryFile", err));
    throw systemFailure(path, "openBinaryFile", err);
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) throw systemFailure(path, "openBinaryFile", errno);
  if (!S_ISREG(st.st_mode)) throw notRegularFile(path, st.st_mode);
  // Nothing is reserved by the size the file system tells: it may be sparse.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = readToTheEnd(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) throw systemFailure(path, "hGetBufSome", errno);
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

void replaceFile(const std::string& path, std::string_view bytes) {
  const std::string target = followLinks(path);
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  // Nothing but a regular file is opened, so that no device or pipe is woken.
  if (exists && !S_ISREG(st.st_mode)) throw notRegularFile(path, st.st_mode);
  // A file that may not be written is not replaced either.
  Descriptor old(
      exists ? openToTheEnd(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (exists && old.get() < 0 && errno != ENOENT) {
    throw systemFailure(path, "openBinaryFile", errno);
  }
  if (old.get() >= 0) {
    if (fstat(old.get(), &st) != 0) throw systemFailure(path, "openBinaryFile", errno);
    if (!S_ISREG(st.st_mode)) throw notRegularFile(path, st.st_mode);
    // Replacing the file would part it from its other names.
    if (st.st_nlink > 1) return rewriteInPlace(old, path, bytes);
  }

  NewFile file(folderOf(target), path);
  if (const int err = file.error()) {
    if (old.get() >= 0 && (err == EACCES || err == EPERM)) {
      return rewriteInPlace(old, path, bytes);  // a folder that refuses new files
    }
    throw systemFailure(path, "openBinaryFile", err);
  }
  file.write(bytes);
  file.moveOver(target);
  // Make the rename itself durable; the new contents are in place either way.
  Descriptor folder(openToTheEnd(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) syncToTheEnd(folder.get());
}

}  // namespace pelko
