#include "twitter/twitter_oauth.h"

#include "base/settings.h"
#include "base/utf8.h"
#include "twitter/consumer_credentials.h"

namespace pelko {

namespace {

OAuth makeTwitterOAuth() {
  const std::string base = baseUrlSetting("PELKO_TWITTER_OAUTH", "https://api.x.com").text;
  OAuth oauth;
  oauth.oauthServerName = "twitter";
  oauth.oauthRequestUri = base + "/oauth/request_token";
  oauth.oauthAccessTokenUri = base + "/oauth/access_token";
  oauth.oauthAuthorizeUri = base + "/oauth/authorize";
  oauth.oauthSignatureMethod = SignatureMethod::HMACSHA1;
  oauth.oauthConsumerKey = latin1FromText(consumerKey());
  oauth.oauthConsumerSecret = latin1FromText(consumerSecret());
  return oauth;
}

}  // namespace

const OAuth& twitterOAuth() {
  // Initialised once, even with concurrent callers. If makeTwitterOAuth throws, nothing is kept
  // and the next call tries again.
  static const OAuth oauth = makeTwitterOAuth();
  return oauth;
}

}  // namespace pelko
