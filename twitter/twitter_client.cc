/*
 * Obtains a token credential through the PIN dialogue and posts status updates signed with a
 * credential. The dialogue depends on its order: the temporary credential gives the address to
 * visit, and the PIN typed afterwards joins that credential to sign the second exchange.
 */
#include "twitter/twitter_client.h"

#include <string>

#include "base/console.h"
#include "base/oauth_client.h"
#include "base/oauth_signer.h"
#include "base/percent_encoding.h"
#include "base/settings.h"
#include "twitter/twitter_oauth.h"

namespace pelko {

const std::string& statusUpdateEndpoint() {
  static const std::string endpoint =
      baseUrlSetting("PELKO_TWITTER_API", "https://api.x.com").text + "/1/statuses/update.json";
  return endpoint;
}

Credential authorizeTwitter(HttpClient& http) {
  const OAuth& oauth = twitterOAuth();
  const Credential temporary = getTemporaryCredential(oauth, http);
  writeOut("visit " + authorizeUrl(oauth, temporary) + "\n");
  writeOut("enter PIN: ");
  // The prompt ends without a newline, so it is flushed before the wait for input.
  flushOut();
  // The PIN is shown on Twitter's page, so it is read with echo left as it is.
  const Text pin = readLine();
  const Credential verified = addPair("oauth_verifier", latin1FromText(pin), temporary);
  return getTokenCredential(oauth, verified, http);
}

void postTweet(HttpClient& http, const Credential& credential, const Text& text) {
  HttpRequest request;
  request.url = statusUpdateEndpoint();
  request.method = "POST";
  // Set before signing, since OAuth 1.0 also signs the fields of a body with this content type.
  request.headers.insert(request.headers.begin(),
                         HttpHeader{"Content-Type", "application/x-www-form-urlencoded"});
  request.body = formUrlEncode({{"status", encodeUtf8(text)}, {"wrap_links", "true"}});
  const HttpResponse answer =
      http.perform(signOAuth(twitterOAuth(), credential, std::move(request)), Redirects::Follow);
  if (answer.status < 200 || answer.status > 299) throw statusCodeException(answer);
}

}  // namespace pelko
