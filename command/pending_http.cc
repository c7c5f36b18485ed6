// Placeholder until the HTTP client is built: fails, never pretends.
#include "base/failure.h"
#include "base/http_client.h"

namespace pelko {
namespace {
class PendingHttpClient : public HttpClient {
 public:
  HttpResponse perform(const HttpRequest&, Redirects) override { throw Failure("the HTTP client is not built yet"); }
};
}  // namespace
std::unique_ptr<HttpClient> makeCurlHttpClient() { return std::make_unique<PendingHttpClient>(); }
}  // namespace pelko
