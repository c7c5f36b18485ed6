// For tests: the items of an OAuth "Authorization" header as sent, and a check
// that a sent request carries the signature its own nonce and time stamp give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/oauth_signer.h"

namespace pelko {

using OAuthItems = std::vector<std::pair<std::string, std::string>>;

// The name="value" items of an "OAuth ..." header value, values still encoded.
inline OAuthItems oauthHeaderItems(const std::string& value) {
  EXPECT_EQ(value.rfind("OAuth ", 0), 0u) << value;
  OAuthItems items;
  size_t at = 6;
  while (at < value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(at, end - at);
    const size_t eq = item.find('=');
    EXPECT_TRUE(eq != std::string::npos && item.size() >= eq + 3 && item[eq + 1] == '"' &&
                item.back() == '"')
        << item;
    if (eq == std::string::npos || item.size() < eq + 3) break;
    items.emplace_back(item.substr(0, eq), item.substr(eq + 2, item.size() - eq - 3));
    at = end + 1;
  }
  return items;
}

inline std::vector<std::string> oauthItemNames(const OAuthItems& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.first);
  return out;
}

// The value of the first item of that name, or "<none>".
inline std::string oauthItem(const OAuthItems& items, const std::string& name) {
  for (const auto& [n, v] : items) {
    if (n == name) return v;
  }
  return "<none>";
}

// The six items that every signed request begins with.
inline const std::vector<std::string> kSixProtocolItems = {
    "oauth_signature", "oauth_signature_method", "oauth_consumer_key",
    "oauth_version",   "oauth_timestamp",        "oauth_nonce"};

// Expects the sent request to be exactly what signing it without its first
// header, with these settings and this credential, gives for its own nonce and
// time stamp (both are sent unencoded: letters and digits).
inline void expectSignedWith(const HttpRequest& sent, const OAuth& oauth,
                             const Credential& credential) {
  ASSERT_FALSE(sent.headers.empty());
  ASSERT_EQ(sent.headers[0].name, "Authorization");
  const OAuthItems items = oauthHeaderItems(sent.headers[0].value);
  HttpRequest bare = sent;
  bare.headers.erase(bare.headers.begin());
  const OAuthStamp stamp{oauthItem(items, "oauth_nonce"), oauthItem(items, "oauth_timestamp")};
  EXPECT_EQ(signOAuth(oauth, credential, bare, stamp).headers, sent.headers);
}

}  // namespace pelko
