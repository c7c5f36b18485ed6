/*
 * Carries an OAuth authorisation through its steps and keeps no state between them: the temporary
 * credential returned first feeds the authorisation address and, once the caller has added the
 * verifier, the second exchange. Both exchanges share one helper and differ in endpoint,
 * credential and refusal text.
 */
#include "base/oauth_client.h"

#include "base/failure.h"
#include "base/percent_encoding.h"
#include "base/quoted_literal.h"

namespace pelko {

namespace {

Credential exchange(const OAuth& oauth, const std::string& url, const Credential& credential,
                    HttpClient& http, const std::string& refusal) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  const HttpResponse answer =
      http.perform(signOAuth(oauth, credential, std::move(request)), Redirects::None);
  // Redirects are not followed, so a 3xx answer also ends here as a failure.
  if (answer.status != 200) {
    throw Failure("OAuthException " + quotedLiteral(refusal + answer.body));
  }
  return Credential{parseQueryPairs(answer.body)};
}

}  // namespace

Credential getTemporaryCredential(const OAuth& oauth, HttpClient& http) {
  Credential start;
  // Without a callback the credential stays empty, and the signing key then holds no token secret.
  if (oauth.oauthCallback) start = addPair("oauth_callback", *oauth.oauthCallback, start);
  return exchange(oauth, oauth.oauthRequestUri, start, http,
                  "Gaining OAuth Temporary Credential Failed: ");
}

std::string authorizeUrl(const OAuth& oauth, const Credential& temporary) {
  return oauth.oauthAuthorizeUri + "?oauth_token=" + percentEncode(tokenOf(temporary));
}

Credential getTokenCredential(const OAuth& oauth, const Credential& credential, HttpClient& http) {
  return exchange(oauth, oauth.oauthAccessTokenUri, credential, http,
                  "Gaining OAuth Token Credential Failed: ");
}

}  // namespace pelko
