// The Twitter client: PIN authorisation and the status update, both signed
// with the application's consumer credentials.
#pragma once

#include <string>

#include "base/credential.h"
#include "base/http_client.h"
#include "base/utf8.h"

namespace pelko {

// Runs the PIN authorisation: request token, "visit <address>", "enter PIN: ",
// one line of standard input, access token. Returns the token credential.
Credential authorizeTwitter(HttpClient& http);

// The address of the status update: the PELKO_TWITTER_API setting (by default
// https://api.x.com) followed by "/1/statuses/update.json", formed at the first
// call and kept for the run. Raises Failure naming the variable for a setting
// that is not an http:// or https:// URL.
const std::string& statusUpdateEndpoint();

// Posts one status update with the text. Raises StatusCodeException outside 200-299.
void postTweet(HttpClient& http, const Credential& credential, const Text& text);

}  // namespace pelko
