/*
 * Turns a response into a failure message and finds the first header whose name matches without
 * regard to letter case.
 */
#include <cctype>

#include "base/http_client.h"
#include "base/quoted_literal.h"

namespace pelko {

Failure statusCodeException(const HttpResponse& response) {
  return Failure("StatusCodeException " + std::to_string(response.status) + " " +
                 quotedLiteral(response.body));
}

const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& h : headers) {
    // Equal lengths keep the index below within both names.
    if (h.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      // std::tolower requires an unsigned char value, so a negative char must be cast first.
      same = std::tolower(static_cast<unsigned char>(h.name[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return &h;
  }
  return nullptr;
}

}  // namespace pelko
