// The HTTP/1.1 client seam: a request record in, the whole answer out. One
// exchange per call, with its own connection, closed when the answer has been
// read. Abstract so that the gist upload and the Twitter client can be tested
// against a recording fake; the real one is makeCurlHttpClient().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace pelko {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// A request body made while it is sent, of a length known beforehand, so that
// a large one is never held whole in memory.
class BodySource {
 public:
  static constexpr size_t kMinRead = 64;

  virtual ~BodySource() = default;
  // The body's length in bytes, sent in "Content-Length".
  virtual uint64_t size() const = 0;
  // Writes the next bytes of the body into buf (capacity at least kMinRead);
  // returns how many, 0 only after the last. Raises Failure when the body
  // cannot be made; the request then never completes.
  virtual size_t read(char* buf, size_t capacity) = 0;
  // Starts the body again from its first byte (for a redirect that repeats it).
  virtual void rewind() = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;                   // absolute http:// or https:// URL
  std::vector<HttpHeader> headers;   // sent in this order after the client's own
  std::string body;                  // sent with its length in "Content-Length"
  BodySource* bodySource = nullptr;  // when set, sent instead of body; not owned
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;  // inflated when it arrived gzip-encoded
};

enum class Redirects {
  Follow,  // 300-399 with "location": again there, at most 10 times; GET after 303
  None,    // the first answer is the answer
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and returns the final answer. Raises Failure for a failed
  // exchange (resolution, connection, certificate, malformed answer) and
  // "TooManyRedirects" for an eleventh redirect; never for an HTTP status.
  virtual HttpResponse perform(const HttpRequest& request, Redirects redirects) = 0;
};

// The libcurl client: HTTP/1.1 only, certificates checked against the system's
// trusted ones (or the bundle named by SSL_CERT_FILE) and the host name.
std::unique_ptr<HttpClient> makeCurlHttpClient();

// The "Authorization" header of HTTP Basic authentication for these bytes.
HttpHeader basicAuthorization(std::string_view user, std::string_view password);

// The failure for a refused answer: "StatusCodeException <status> <body as a quoted literal>".
Failure statusCodeException(const HttpResponse& response);

// Whether two header names are the same, compared without regard to ASCII letter case.
bool sameHeaderName(std::string_view a, std::string_view b);

// The first header of that name, compared without regard to letter case; null if none.
const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name);

}  // namespace pelko
