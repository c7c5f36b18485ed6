/*
 * Builds the error for a refused HTTP answer and finds headers by scanning in order.
 */
#include "base/http_client.h"

#include "base/ascii.h"
#include "base/quoted_literal.h"

namespace pelko {

Failure statusCodeException(const HttpResponse& response) {
  return Failure("StatusCodeException " + std::to_string(response.status) + " " +
                 quotedLiteral(response.body));
}

bool sameHeaderName(std::string_view a, std::string_view b) { return sameIgnoringAsciiCase(a, b); }

// The result points into headers, so it dangles once that vector is changed or destroyed.
const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (sameHeaderName(h.name, name)) return &h;
  }
  return nullptr;
}

}  // namespace pelko
