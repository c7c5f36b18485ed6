// How pelko's OAuth client talks to Twitter: the server name, the three OAuth
// endpoints (under PELKO_TWITTER_OAUTH, over HTTPS by default), HMAC-SHA1, the
// application's consumer credentials and no callback.
#pragma once

#include "base/oauth_signer.h"

namespace pelko {

// The settings, formed at the first call and kept for the run; the main flow
// makes that call right after the command line. Raises Failure naming the
// variable when PELKO_TWITTER_OAUTH is not an http(s) URL or the consumer
// credentials are missing or unusable.
const OAuth& twitterOAuth();

}  // namespace pelko
