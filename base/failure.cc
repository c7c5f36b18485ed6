#include "base/failure.h"

#include <cerrno>
#include <cstring>

namespace pelko {

namespace {

// A short word for the kind of failure, as users of Unix tools expect to read it.
const char* errorKind(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "does not exist";
    case EACCES:
    case EPERM:
    case EROFS:
      return "permission denied";
    case EISDIR:
      return "inappropriate type";
    case EEXIST:
      return "already exists";
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOMEM:
      return "resource exhausted";
    case EINTR:
      return "interrupted";
    case EPIPE:
      return "resource vanished";
    default:
      return "failed";
  }
}

}  // namespace

IOFailure systemFailure(const std::string& what, const std::string& operation, int err) {
  return IOFailure(what + ": " + operation + ": " + errorKind(err) + " (" + std::strerror(err) +
                   ")");
}

}  // namespace pelko
