/*
 * Parses a URL with libcurl and copies its parts into a plain Url, lowering scheme and host and
 * filling in the port. The two functions after parseUrl depend on that normal form and simply join
 * or compare the strings.
 */
#include "base/url.h"

#include <curl/urlapi.h>

#include <memory>
#include <new>

#include "base/ascii.h"

namespace pelko {

namespace {

// Lets CurlUrl free the handle on every way out of parseUrl, the early refusals included.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL; nullopt when the URL has none.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  // Copied first, because the string belongs to libcurl's allocator and is gone after curl_free.
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  const CurlUrl parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  // libcurl reads a C string and would stop at the NUL, accepting the front of a text whose
  // remainder it never saw.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string given(text);
  if (curl_url_set(parsed.get(), CURLUPART_URL, given.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url.text = given;
  url.scheme = asciiLowered(part(parsed.get(), CURLUPART_SCHEME).value_or(""));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  const std::optional<std::string> host = part(parsed.get(), CURLUPART_HOST);
  const std::optional<std::string> port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || host->empty() || !port) return std::nullopt;
  url.host = asciiLowered(*host);
  url.port = *port;
  url.defaultPort = !part(parsed.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  // libcurl sends the path percent-encoded where it needs to be (bytes beyond
  // ASCII), and the query as it stands.
  url.path = part(parsed.get(), CURLUPART_PATH, CURLU_URLENCODE).value_or("/");
  if (url.path.empty()) url.path.push_back('/');
  url.query = part(parsed.get(), CURLUPART_QUERY).value_or("");
  // Tests whether the parts exist, not what they hold, so an empty user name that libcurl reports
  // still counts.
  url.userInfo = part(parsed.get(), CURLUPART_USER) || part(parsed.get(), CURLUPART_PASSWORD);
  return url;
}

std::string signatureBaseUri(const Url& url) {
  std::string out;
  out.append(url.scheme).append("://").append(url.host);
  if (!url.defaultPort) out.append(":").append(url.port);
  return out.append(url.path);
}

// Exact comparison is enough since parseUrl has lowered scheme and host and written out a default
// port.
bool sameOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace pelko
