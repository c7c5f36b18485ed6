/*
 * Turns a request into one carrying an OAuth 1.0a "Authorization" header. The credential is a
 * plain list of name and value pairs, and signing works on a copy of it: the stamp, version,
 * consumer key and method go in first, the signature is computed from them, and the signature is
 * then added as one more pair. Two name lists decide which of those pairs enter the signature and
 * which reach the header. The secrets serve only to build the signing key. No state is kept
 * between calls, and errors leave as Failure.
 */
#include "base/oauth_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/failure.h"
#include "base/percent_encoding.h"
#include "base/quoted_literal.h"
#include "base/url.h"

namespace pelko {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The protocol parameters that the signature covers.
bool signedProtocolName(std::string_view name) {
  // "realm" and "oauth_signature" are absent here though the header may carry them: the realm is
  // not part of the signed text, and a signature cannot cover itself.
  return isOneOf(name,
                 {"oauth_consumer_key", "oauth_token", "oauth_version", "oauth_signature_method",
                  "oauth_timestamp", "oauth_nonce", "oauth_verifier", "oauth_callback"});
}

// The pairs that the "Authorization" header carries.
bool headerName(std::string_view name) {
  // A credential may hold other pairs, such as "oauth_token_secret"; this list keeps them out of
  // the header.
  return isOneOf(name, {"realm", "oauth_token", "oauth_verifier", "oauth_consumer_key",
                        "oauth_signature_method", "oauth_timestamp", "oauth_nonce", "oauth_version",
                        "oauth_callback", "oauth_signature"});
}

std::string firstValue(const Credential& credential, std::string_view name) {
  for (const auto& [n, v] : credential.unCredential) {
    if (n == name) return v;
  }
  // An absent name and an empty value look the same to the caller.
  return std::string();
}

std::string methodName(SignatureMethod method) {
  switch (method) {
    case SignatureMethod::PLAINTEXT:
      return "PLAINTEXT";
    case SignatureMethod::HMACSHA1:
      return "HMAC-SHA1";
    case SignatureMethod::RSASHA1:
      return "RSA-SHA1";
  }
  return "";
}

// RFC 5849 3.4.1.3.2: encoded pairs sorted by name, then value, joined.
std::string normalizedParameters(const Pairs& params) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(params.size());
  for (const auto& [n, v] : params) encoded.emplace_back(percentEncode(n), percentEncode(v));
  // Sorting comes after encoding because the order is defined on the encoded bytes. The pairs b=2,
  // a=3, a=1 give "a=1&a=3&b=2".
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [n, v] : encoded) {
    if (!out.empty()) out += '&';
    out += n + "=" + v;
  }
  return out;
}

std::string hmacSha1Base64(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // The call returns null on failure and otherwise sets length, 20 for SHA-1, so just that part of
  // the larger buffer is encoded.
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
                 sizeof digest, &length)) {
    throw Failure("cannot compute the HMAC-SHA1 signature");
  }
  return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

std::string tokenOf(const Credential& credential) { return firstValue(credential, "oauth_token"); }

std::string tokenSecretOf(const Credential& credential) {
  return firstValue(credential, "oauth_token_secret");
}

// Replaces rather than repeats: every older pair of that name is dropped and the new one goes to
// the front, so a name added this way occurs once.
Credential addPair(const std::string& name, const std::string& value,
                   const Credential& credential) {
  Credential result;
  result.unCredential.reserve(credential.unCredential.size() + 1);
  result.unCredential.emplace_back(name, value);
  for (const auto& pair : credential.unCredential) {
    if (pair.first != name) result.unCredential.push_back(pair);
  }
  return result;
}

OAuthStamp freshStamp() {
  // Bytes from 234 up are drawn again, so that each letter is equally likely.
  std::string nonce;
  // Rejected bytes can leave a draw of 16 short of ten letters, hence the loop. 234 is 9 * 26, so
  // each letter has nine byte values; 233 gives 'z', while 234 would favour 'a'.
  while (nonce.size() < 10) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      throw Failure("cannot draw random bytes for the OAuth nonce");
    }
    for (unsigned char b : bytes) {
      if (b < 234 && nonce.size() < 10) nonce += static_cast<char>('a' + b % 26);
    }
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return OAuthStamp{nonce, std::to_string(now.time_since_epoch().count())};
}

HttpRequest signOAuth(const OAuth& oauth, const Credential& credential, HttpRequest request,
                      const OAuthStamp& stamp) {
  const std::string method = methodName(oauth.oauthSignatureMethod);
  Credential list = credential;
  list = addPair("oauth_nonce", stamp.nonce, list);
  list = addPair("oauth_timestamp", stamp.timestamp, list);
  list = addPair("oauth_version", "1.0", list);
  list = addPair("oauth_consumer_key", oauth.oauthConsumerKey, list);
  list = addPair("oauth_signature_method", method, list);

  // The "&" stays even without a token secret, as when asking for a temporary credential: the key
  // is then the encoded consumer secret and a final "&".
  const std::string key =
      percentEncode(oauth.oauthConsumerSecret) + "&" + percentEncode(tokenSecretOf(credential));
  std::string signature;
  switch (oauth.oauthSignatureMethod) {
    case SignatureMethod::PLAINTEXT:
      // PLAINTEXT sends the key itself and never parses the URL.
      signature = key;
      break;
    case SignatureMethod::RSASHA1:
      throw Failure("RSA-SHA1 signatures are not supported");
    case SignatureMethod::HMACSHA1: {
      const std::optional<Url> url = parseUrl(request.url);
      if (!url) {
        throw Failure("cannot sign a request to " + quotedLiteral(request.url) +
                      ": not an http:// or https:// URL");
      }
      Pairs params = parseQueryPairs(url->query);
      const HttpHeader* type = findHeader(request.headers, "Content-Type");
      if (type && type->value == "application/x-www-form-urlencoded") {
        for (auto& field : parseQueryPairs(request.body)) params.push_back(std::move(field));
      }
      for (const auto& pair : list.unCredential) {
        if (signedProtocolName(pair.first)) params.push_back(pair);
      }
      // The parameters are encoded a second time here as one unit: a space in a value is "%20"
      // after the first pass and "%2520" in the base string.
      const std::string base = asciiUppered(request.method) + "&" +
                               percentEncode(signatureBaseUri(*url)) + "&" +
                               percentEncode(normalizedParameters(params));
      signature = hmacSha1Base64(key, base);
      break;
    }
  }
  list = addPair("oauth_signature", signature, list);

  std::string value = "OAuth ";
  bool first = true;
  for (const auto& [name, v] : list.unCredential) {
    if (!headerName(name)) continue;
    if (!first) value += ',';
    first = false;
    value += percentEncode(name) + "=\"" + percentEncode(v) + "\"";
  }
  // An earlier header is removed first, so signing a request again leaves a single
  // "Authorization".
  std::erase_if(request.headers,
                [](const HttpHeader& h) { return sameHeaderName(h.name, "Authorization"); });
  request.headers.insert(request.headers.begin(), HttpHeader{"Authorization", value});
  return request;
}

HttpRequest signOAuth(const OAuth& oauth, const Credential& credential, HttpRequest request) {
  // Each call draws a new stamp, so the same request signed twice gets different nonces; pass a
  // stamp to the other overload for a repeatable result.
  return signOAuth(oauth, credential, std::move(request), freshStamp());
}

}  // namespace pelko
