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

// Reads and decodes the file at the path, behind the symbolic links that
// followLinks allows. Raises IOFailure when the file cannot be opened or read
// (NoSuchFile when there is none; also when it is not a regular file or a link
// to it is refused), and Failure with the decoding message when it does
// not decode.
Config readConfig(const std::string& path);

// Gives the file the text of the configuration, formed whole first, by
// replaceFile: mode 0600, symbolic links kept, never half written, nothing
// left beside it. A file that exists but may not be written (or is no regular
// file) is left as it was. Raises IOFailure naming the path, or the UTF-8
// Failure of the credential before the file is touched.
void writeConfig(const Config& config, const std::string& path);

}  // namespace pelko
