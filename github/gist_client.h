// Gist creation on the GitHub API: POST <PELKO_GITHUB_API>/gists.
#pragma once

#include <string>

#include "base/http_client.h"
#include "command/config.h"
#include "github/gist.h"

namespace pelko {

// The address gists are created at: the PELKO_GITHUB_API setting (by default
// https://api.github.com) followed by "/gists", formed at the first call and
// kept for the run. Raises Failure naming the variable for a setting that is
// not an http:// or https:// URL.
const std::string& gistsEndpoint();

// Uploads the gist, with HTTP Basic authentication when the configuration holds
// both a GitHub user name and password. Returns a Gist whose only filled field
// is gistURL. Raises "StatusCodeException <status> <body>" outside 200-299, the
// decoding message for an answer that does not decode, and the client's failures.
Gist createGist(const Config& config, const Gist& gist, HttpClient& http);

}  // namespace pelko
