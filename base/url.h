// An absolute http:// or https:// URL as the HTTP client reads it. It is parsed
// by libcurl's URL API, the same parser that decides where libcurl sends a
// request, so that the URL a signature covers, the origin a redirect is checked
// against and the request on the wire cannot disagree (on letter case, user
// information, IPv6 literals, percent-encoding or dot segments).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct Url {
  std::string text;    // as given
  std::string scheme;  // "http" or "https"
  std::string host;    // percent-decoded, ASCII letters in lower case; an IPv6 literal in brackets
  std::string port;    // decimal; the scheme's default (80, 443) when none is written
  bool defaultPort = true;  // whether port is the scheme's default
  std::string path;         // as it is sent: dot segments removed, bytes beyond ASCII
                            // percent-encoded; "/" when empty
  std::string query;        // without the "?"; empty when there is none
  bool userInfo = false;    // whether a user name or password is written before the host
};

// The URL, or nullopt when libcurl refuses it (no host, a blank or a control
// character, a bad port) or its scheme is neither http nor https. User
// information and a fragment are accepted; neither belongs to a part above
// (userInfo only tells that the first is there).
std::optional<Url> parseUrl(std::string_view text);

// The base string URI of an OAuth 1.0a signature (RFC 5849 section 3.4.1.2):
// scheme, "://", host, ":" and the port when it is not the scheme's default, and path.
std::string signatureBaseUri(const Url& url);

// Whether the two have the same scheme, host and port: the test that decides
// whether a redirect may carry the request's "Authorization" header.
bool sameOrigin(const Url& a, const Url& b);

}  // namespace pelko
