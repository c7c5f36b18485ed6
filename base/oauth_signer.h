// OAuth 1.0a request signing (RFC 5849): the client's configuration record, the
// credential lookups and the "adding" of a pair, and the signing of one request
// with the consumer credentials and a credential, which puts the "Authorization"
// header in front of the request's headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/credential.h"
#include "base/http_client.h"

namespace pelko {

enum class SignatureMethod { PLAINTEXT, HMACSHA1, RSASHA1 };

// How the OAuth client talks to one server.
struct OAuth {
  std::string oauthServerName;
  std::string oauthRequestUri;      // absolute URL of the request-token endpoint
  std::string oauthAccessTokenUri;  // absolute URL of the access-token endpoint
  std::string oauthAuthorizeUri;    // absolute URL of the authorisation page
  SignatureMethod oauthSignatureMethod = SignatureMethod::HMACSHA1;
  std::string oauthConsumerKey;     // bytes
  std::string oauthConsumerSecret;  // bytes
  std::optional<std::string> oauthCallback;
};

// The value of the first pair named "oauth_token" / "oauth_token_secret";
// empty when there is none.
std::string tokenOf(const Credential& credential);
std::string tokenSecretOf(const Credential& credential);

// A new credential: the given one without any pair of that name, with the new
// pair in front.
Credential addPair(const std::string& name, const std::string& value, const Credential& credential);

// The fresh values of one signature.
struct OAuthStamp {
  std::string nonce;      // sent as "oauth_nonce"; any bytes, no length is checked
  std::string timestamp;  // sent as "oauth_timestamp"
};

// A nonce of 10 letters "a" to "z" from the system's random source, and the
// current time in whole seconds since 1970 (rounded down) in decimal. Raises
// Failure when no random bytes can be had.
OAuthStamp freshStamp();

// Returns the request signed with the consumer credentials of oauth and the
// credential, with the given nonce and time stamp. The signature covers the
// URL's query parameters, the form fields of the body when the request's
// "Content-Type" is exactly "application/x-www-form-urlencoded", and the
// protocol pairs of the signing list; its key is the percent-encoded consumer
// secret, "&" and the percent-encoded token secret. The "Authorization" header
// carries the protocol pairs in signing-list order and replaces any header of
// that name in front of the others; nothing else of the request changes.
// Raises Failure for RSA-SHA1, which needs a private key the record lacks.
HttpRequest signOAuth(const OAuth& oauth, const Credential& credential, HttpRequest request,
                      const OAuthStamp& stamp);

// The same with freshStamp().
HttpRequest signOAuth(const OAuth& oauth, const Credential& credential, HttpRequest request);

}  // namespace pelko
