#include "command/config.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/file_content.h"
#include "base/interrupt.h"
#include "command/credential_json.h"
#include "command/json_result.h"

namespace pelko {

namespace {

constexpr const char* kGithubUser = "github_user";
constexpr const char* kGithubPassword = "github_password";
constexpr const char* kTwitterAccessToken = "twitter_access_token";
constexpr const char* kTwitterAccessTokenSecret = "twitter_access_token_secret";
constexpr const char* kTwitterCredential = "twitter_credential";

void addText(std::vector<json::Member>& members, const char* name,
             const std::optional<Text>& text) {
  // encodeUtf8 writes U+FFFD for a surrogate.
  if (text) members.push_back({name, json::Value::string(encodeUtf8(*text))});
}

// A missing member and a null one are both absent.
const json::Value* member(const json::Value& object, const char* name) {
  const json::Value* v = object.find(name);
  return v && v->kind != json::Kind::Null ? v : nullptr;
}

std::optional<Text> textMember(const json::Value& object, const char* name) {
  const json::Value* v = member(object, name);
  if (!v) return std::nullopt;
  if (v->kind != json::Kind::String) throw kindMismatch("String", *v);
  return takeText(*v);
}

}  // namespace

json::Value configToJSON(const Config& config) {
  std::vector<json::Member> members;
  addText(members, kGithubUser, config.githubUser);
  addText(members, kGithubPassword, config.githubPassword);
  addText(members, kTwitterAccessToken, config.twitterAccessToken);
  addText(members, kTwitterAccessTokenSecret, config.twitterAccessTokenSecret);
  if (config.twitterCredential) {
    members.push_back({kTwitterCredential, credentialToJSON(*config.twitterCredential)});
  }
  return json::Value::object(std::move(members));
}

Config configFromJSON(const json::Value& value) {
  if (value.kind != json::Kind::Object) throw DecodeError("mzero");
  lookInto(value);
  Config config;
  config.githubUser = textMember(value, kGithubUser);
  config.githubPassword = textMember(value, kGithubPassword);
  config.twitterAccessToken = textMember(value, kTwitterAccessToken);
  config.twitterAccessTokenSecret = textMember(value, kTwitterAccessTokenSecret);
  if (const json::Value* credential = member(value, kTwitterCredential)) {
    config.twitterCredential = credentialFromJSON(*credential);
  }
  return config;
}

Config readConfig(const std::string& path) {
  std::string bytes;
  {
    // The file is read to its end and closed before decoding begins.
    std::shared_ptr<FileContent> file = FileContent::open(path);
    std::string buffer(FileContent::kReadSize, '\0');
    while (const size_t n = file->read(buffer.data())) bytes.append(buffer.data(), n);
  }
  JSONResult<Config> result = decodeJSON(configFromJSON, bytes);
  if (!result.isSuccess()) throw Failure(result.error());
  return std::move(result.value());
}

// ---- Saving -----------------------------------------------------------------

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that a save replaces: the path itself, or the file at the end of its
// chain of symbolic links, so that the links stay.
std::string replacedFile(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (hops == 40) throw systemFailure(path, "openBinaryFile", ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) throw systemFailure(path, "openBinaryFile", errno);
    if (static_cast<size_t>(n) == target.size()) {
      throw systemFailure(path, "openBinaryFile", ENAMETOOLONG);
    }
    target.resize(static_cast<size_t>(n));
    current = target.front() == '/' ? target : folderOf(current) + "/" + target;
  }
}

// A new file beside the one it will replace; removed again unless it has been
// renamed into place.
class NewFile {
 public:
  NewFile(const std::string& replaced, const std::string& path) : path_(path) {
    name_ = replaced + ".new-XXXXXX";
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) throw systemFailure(path_, "openBinaryFile", errno);
    // Exactly owner read and write, whatever the umask.
    if (fchmod(fd_, S_IRUSR | S_IWUSR) != 0) {
      const int err = errno;
      ::close(fd_);
      ::unlink(name_.c_str());
      throw systemFailure(path_, "openBinaryFile", err);
    }
  }
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) {
          throwIfInterrupted();
          continue;
        }
        fail("hPutBuf");
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Flushes the bytes to disk, closes the file and renames it over replaced.
  void commit(const std::string& replaced) {
    if (fsync(fd_) != 0) fail("hFlush");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("hClose");
    if (rename(name_.c_str(), replaced.c_str()) != 0) fail("renameFile");
    renamed_ = true;
    // Make the rename itself durable; the new contents are in place either way.
    const int folder = ::open(folderOf(replaced).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      ::close(folder);
    }
  }

 private:
  [[noreturn]] void fail(const char* operation) { throw systemFailure(path_, operation, errno); }

  std::string path_;  // as the caller named it, for messages
  std::string name_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

void writeConfig(const Config& config, const std::string& path) {
  // The whole text first: a credential that cannot be written fails here,
  // before the file is touched.
  const std::string text = json::write(configToJSON(config));
  const std::string replaced = replacedFile(path);
  NewFile file(replaced, path);
  file.write(text);
  file.commit(replaced);
}

}  // namespace pelko
