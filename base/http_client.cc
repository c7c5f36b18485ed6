/*
 * Builds the failure for a refused response and compares header names, with findHeader relying on
 * sameHeaderName for each candidate.
 */
#include "base/http_client.h"
#include "base/quoted_literal.h"

namespace pelko {

Failure statusCodeException(const HttpResponse& response) {
  return Failure("StatusCodeException " + std::to_string(response.status) + " " +
                 quotedLiteral(response.body));
}

namespace {

// Changes only A to Z, so the result does not depend on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// The pointer refers into the caller's vector and is valid only while that element stays in place.
const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (sameHeaderName(h.name, name)) return &h;
  }
  return nullptr;
}

}  // namespace pelko
