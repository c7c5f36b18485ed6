// Placeholder until the gist upload is built: fails, never pretends.
#include "base/failure.h"
#include "github/gist_client.h"

namespace pelko {
Gist createGist(const Config&, const Gist&, HttpClient&) { throw Failure("gist upload is not built yet"); }
}  // namespace pelko
