#include "base/url.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

// One parse gives both what an OAuth signature covers and the origin a
// redirect is checked against, so the two cannot drift apart: every row holds
// both, and any two rows are of the same origin exactly when their origin
// columns agree.
TEST(Url, SignatureBaseUriAndOriginComeFromOneParse) {
  const struct {
    const char* text;
    const char* baseUri;
    const char* origin;  // scheme, host, port
  } rows[] = {
      {"http://h/p", "http://h/p", "http h 80"},
      {"http://h", "http://h/", "http h 80"},
      {"http://h:80/p", "http://h/p", "http h 80"},       // the default port is left out
      {"HTTP://H/p", "http://h/p", "http h 80"},          // scheme and host have no case
      {"http://h/P", "http://h/P", "http h 80"},          // the path has
      {"http://user:pw@h/p", "http://h/p", "http h 80"},  // user information belongs to neither
      {"http://h:8080/p?a=1#frag", "http://h:8080/p", "http h 8080"},
      {"http://h:08080/p", "http://h:8080/p", "http h 8080"},
      {"http://h/a/./b/../c", "http://h/a/c", "http h 80"},         // dot segments, as sent
      {"http://h/%7e%2F", "http://h/%7e%2F", "http h 80"},          // percent-encoding as written
      {"http://h/caf\xC3\xA9", "http://h/caf%c3%a9", "http h 80"},  // as libcurl sends it
      {"http://h%2Eexample/p", "http://h.example/p", "http h.example 80"},
      {"https://API.Example.COM/x", "https://api.example.com/x", "https api.example.com 443"},
      {"https://api.example.com:443/x", "https://api.example.com/x", "https api.example.com 443"},
      {"https://api.example.com:80/x", "https://api.example.com:80/x", "https api.example.com 80"},
      {"http://[::1]:8080/p", "http://[::1]:8080/p", "http [::1] 8080"},
      {"http://[0:0::1]:8080/p", "http://[::1]:8080/p", "http [::1] 8080"},  // one IPv6 form
      {"http://[FE80::1%25eth0]/p", "http://[fe80::1]/p", "http [fe80::1] 80"},
      {"http://127.0.0.1:8080/p", "http://127.0.0.1:8080/p", "http 127.0.0.1 8080"},
  };
  for (const auto& row : rows) {
    const std::optional<Url> url = parseUrl(row.text);
    ASSERT_TRUE(url) << row.text;
    EXPECT_EQ(url->text, row.text);
    EXPECT_EQ(signatureBaseUri(*url), row.baseUri) << row.text;
    EXPECT_EQ(url->scheme + " " + url->host + " " + url->port, row.origin) << row.text;
  }
  for (const auto& a : rows) {
    for (const auto& b : rows) {
      EXPECT_EQ(sameOrigin(*parseUrl(a.text), *parseUrl(b.text)), std::string(a.origin) == b.origin)
          << a.text << " " << b.text;
    }
  }
}

TEST(Url, QueryIsWhatFollowsTheQuestionMark) {
  const struct {
    const char* text;
    const char* query;
  } rows[] = {
      {"http://h/p", ""},
      {"http://h/p?", ""},
      {"http://h/p?a=1&b=%20", "a=1&b=%20"},
      {"http://h?a=1#b=2", "a=1"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(parseUrl(row.text)) << row.text;
    EXPECT_EQ(parseUrl(row.text)->query, row.query) << row.text;
  }
}

TEST(Url, RefusesWhatIsNoHttpUrl) {
  for (const char* text :
       {"", "h/p", "//h/p", "ftp://h/p", "file:///etc/passwd", "http://", "https://:443/",
        "http://h:99999/", "http://h:x/", "http://exa mple/", "http://h/a b", "http://h/\x1b[2J",
        "http://h/\n", "mailto:a@h", "http://a@b@h/p"}) {
    EXPECT_FALSE(parseUrl(text)) << text;
  }
  EXPECT_FALSE(parseUrl(std::string_view("http://h/\0x", 11)));
}

}  // namespace
}  // namespace pelko
