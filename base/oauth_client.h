// The two exchanges of OAuth 1.0a authorisation (RFC 5849 section 2): a
// temporary credential from the request-token endpoint, the address of the
// authorisation page for it, and its exchange for the token credential. Each is
// one signed POST with an empty body that follows no redirect.
#pragma once

#include <string>

#include "base/credential.h"
#include "base/http_client.h"
#include "base/oauth_signer.h"

namespace pelko {

// Sends the signed request-token request (with "oauth_callback" when the record
// has one) and returns the pairs of the answer body. Any status but 200 raises
// the Failure "OAuthException " and the quoted literal of
// "Gaining OAuth Temporary Credential Failed: " and the body.
Credential getTemporaryCredential(const OAuth& oauth, HttpClient& http);

// The authorisation address: oauthAuthorizeUri, "?oauth_token=" and the
// credential's token, percent-encoded.
std::string authorizeUrl(const OAuth& oauth, const Credential& temporary);

// Sends the access-token request signed with the credential (the temporary one
// with its verifier) and returns the pairs of the answer body, every one. Any
// status but 200 raises the Failure "OAuthException " and the quoted literal of
// "Gaining OAuth Token Credential Failed: " and the body.
Credential getTokenCredential(const OAuth& oauth, const Credential& credential, HttpClient& http);

}  // namespace pelko
