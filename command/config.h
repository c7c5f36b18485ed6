// The per-user configuration and its file ".pelkorc": one compact JSON object
// with the optional members "github_user", "github_password",
// "twitter_access_token", "twitter_access_token_secret" (strings) and
// "twitter_credential" (an array of [name, value] string pairs).
#pragma once

#include <optional>
#include <string>

#include "base/credential.h"
#include "base/json.h"
#include "base/utf8.h"

namespace pelko {

struct Config {
  std::optional<Text> githubUser;
  std::optional<Text> githubPassword;
  std::optional<Text> twitterAccessToken;        // only carried
  std::optional<Text> twitterAccessTokenSecret;  // only carried
  std::optional<Credential> twitterCredential;
  bool operator==(const Config&) const = default;
};

inline const Config emptyConfig{};

// The JSON object of the present fields. Raises the fatal UTF-8 Failure when the
// credential's names or values are not valid UTF-8.
json::Value configToJSON(const Config& config);

// A decoder for decodeJSON: "mzero" for a non-object, kind mismatches with
// "String", the credential's messages; null or missing members are absent.
Config configFromJSON(const json::Value& value);

// Reads and decodes the file. Raises IOFailure when it cannot be opened or
// read, and Failure with the decoding message when it does not decode.
Config readConfig(const std::string& path);

// Replaces the file whole: the text is formed first, written to a new file of
// mode 0600 in the same folder, flushed to disk and renamed over the path (over
// the target when the path is a symbolic link). On failure the old file is left
// as it was and no new file remains. Raises IOFailure naming the path.
void writeConfig(const Config& config, const std::string& path);

}  // namespace pelko
