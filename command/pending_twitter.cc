// Placeholder until the Twitter client is built: fails, never pretends.
#include "base/failure.h"
#include "twitter/twitter_client.h"

namespace pelko {
Credential authorizeTwitter(HttpClient&) { throw Failure("Twitter authorisation is not built yet"); }
void postTweet(HttpClient&, const Credential&, const Text&) { throw Failure("posting a tweet is not built yet"); }
}  // namespace pelko
