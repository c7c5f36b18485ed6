// The Twitter client: PIN authorisation and the status update, both signed
// with the application's consumer credentials.
#pragma once

#include "base/credential.h"
#include "base/http_client.h"
#include "base/utf8.h"

namespace pelko {

// Runs the PIN authorisation: request token, "visit <address>", "enter PIN: ",
// one line of standard input, access token. Returns the token credential.
Credential authorizeTwitter(HttpClient& http);

// Posts one status update with the text. Raises StatusCodeException outside 200-299.
void postTweet(HttpClient& http, const Credential& credential, const Text& text);

}  // namespace pelko
