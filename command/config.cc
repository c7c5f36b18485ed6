/*
 * Converts the configuration to and from a JSON object and carries that object to and from disk. A
 * save goes through configToJSON, json::write and replaceFile; a load goes through readWholeFile
 * and then decodeJSON, with configFromJSON as its decoder. Both directions share the member-name
 * constants, and since unknown names are ignored on reading, renaming one would silently drop that
 * member from files already saved.
 */
#include "command/config.h"

#include <utility>
#include <vector>

#include "base/failure.h"
#include "command/config_file.h"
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

// Absent and null give nullopt, but "" gives a present, empty text, so an empty user name survives
// a save and a load.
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
  // An empty credential is still present and is written as []; the member is left out when the
  // credential is unset.
  if (config.twitterCredential) {
    members.push_back({kTwitterCredential, credentialToJSON(*config.twitterCredential)});
  }
  return json::Value::object(std::move(members));
}

Config configFromJSON(const json::Value& value) {
  if (value.kind != json::Kind::Object) throw DecodeError("mzero");
  lookInto(value);
  Config config;
  // The order of these reads decides which fault is reported: with a bad github_user and a bad
  // twitter_credential, the error is the one for github_user.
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
  const std::string bytes = readWholeFile(path);
  JSONResult<Config> result = decodeJSON(configFromJSON, bytes);
  // Raised as a plain Failure, so that a caller can tell undecodable text from a file that cannot
  // be read, which raises IOFailure.
  if (!result.isSuccess()) throw Failure(result.error());
  return std::move(result.value());
}

void writeConfig(const Config& config, const std::string& path) {
  // The whole text first: a credential that cannot be written fails here,
  // before the file is touched.
  replaceFile(path, json::write(configToJSON(config)));
}

}  // namespace pelko
