/*
 * Exercises request signing, fresh stamps and the credential helpers through their public
 * functions. Most signing tests build a request with post(), sign it with the record from
 * consumer() and the fixed kStamp, and read the result back out of the first header. With nonce
 * and time held still, a signature depends only on what the test varies, so many tests compare two
 * signatures instead of spelling one out: equal means the difference is not signed, unequal means
 * it is.
 */
#include "base/oauth_signer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "base/failure.h"
#include "base/percent_encoding.h"
#include "support/oauth_test_support.h"

namespace pelko {
namespace {

// The default secret holds a blank on purpose: it enters the signing key as "c%20s", so a key
// built from the raw secret would give other signatures.
OAuth consumer(std::string key = "ck", std::string secret = "c s") {
  OAuth oauth;
  oauth.oauthServerName = "test";
  oauth.oauthSignatureMethod = SignatureMethod::HMACSHA1;
  oauth.oauthConsumerKey = std::move(key);
  oauth.oauthConsumerSecret = std::move(secret);
  return oauth;
}

// Passed explicitly wherever signatures are compared. The overload without a stamp would draw a
// new nonce for each call, and no two signatures would then agree.
const OAuthStamp kStamp{"abcdefghij", "1700000000"};

// Leaves headers and body untouched, so that only the method, the URL and the protocol pairs are
// signed until a test adds more.
HttpRequest post(std::string url) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  return request;
}

// Relies on signing having put "Authorization" first; at(0) throws when there is no header at all.
// The value comes back as it stands in the header, still percent-encoded, which is why expected
// values end in "%3D" and not "=".
std::string signatureOf(const HttpRequest& signed_) {
  return oauthItem(oauthHeaderItems(signed_.headers.at(0).value), "oauth_signature");
}

// A known answer with parameters from three places: include_entities in the query, status in the
// form body and the protocol pairs. Leaving any of them out of the signature changes the expected
// value.
TEST(SignOAuth, MatchesTwittersDocumentedExample) {
  const OAuth oauth =
      consumer("xvz1evFS4wEEPTGEFPHBog", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc");
  const Credential token{{{"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
                          {"oauth_token_secret", "LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV"}}};
  const OAuthStamp stamp{"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", "1318622958"};
  const std::string body =
      "status=Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21";
  // The signature is Base64 text, percent-encoded for the header: "%2B" is its "+" and "%3D" its
  // closing "=". The token secret is absent, since it belongs to the key alone.
  const std::string header =
      "OAuth oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\","
      "oauth_signature_method=\"HMAC-SHA1\",oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\","
      "oauth_version=\"1.0\",oauth_timestamp=\"1318622958\","
      "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\","
      "oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\"";
  // The base URI is normalised: scheme and host in lower case, the default port dropped.
  for (const char* url :
       {"https://api.twitter.com/1.1/statuses/update.json?include_entities=true",
        "HTTPS://API.Twitter.com:443/1.1/statuses/update.json?include_entities=true"}) {
    HttpRequest request = post(url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    const HttpRequest signed_ = signOAuth(oauth, token, request, stamp);
    // Compares the complete list, so an additional, missing or reordered header fails as well as a
    // wrong signature.
    EXPECT_EQ(signed_.headers,
              (std::vector<HttpHeader>{{"Authorization", header},
                                       {"Content-Type", "application/x-www-form-urlencoded"}}));
    // Normalising is for the signature only: the second URL must come back with its capitals and
    // its ":443".
    EXPECT_EQ(signed_.url, url);
    EXPECT_EQ(signed_.body, body);
    EXPECT_EQ(signed_.method, "POST");
  }
}

TEST(SignOAuth, WithoutATokenTheKeyEndsWithTheAmpersand) {
  // Computed independently for the key "c%20s&".
  const HttpRequest signed_ = signOAuth(consumer(), Credential{},
                                        post("http://127.0.0.1:8080/oauth/request_token"), kStamp);
  EXPECT_EQ(signatureOf(signed_), "FRcHAnrH%2FK0I0n9TM5fyt9cA2PU%3D");

  // PLAINTEXT shows the key itself: both secrets percent-encoded.
  OAuth plain = consumer("ck", "c s&");
  // With PLAINTEXT the signature is the key, so how the key is put together can be read directly
  // from the header. The "&" inside the secret becomes "%26" and cannot be mistaken for the
  // separator.
  plain.oauthSignatureMethod = SignatureMethod::PLAINTEXT;
  // Encoded twice: once for each secret within the key, and once more as a header value. The key
  // "c%20s%26&" thus appears as "c%2520s%2526%26".
  EXPECT_EQ(signatureOf(signOAuth(plain, Credential{}, post("http://h/"), kStamp)),
            percentEncode("c%20s%26&"));
  // The second oauth_token_secret must be ignored, as the first pair of a name counts. The "/"
  // shows that the token secret is encoded too, as "t%2Fs".
  const Credential token{
      {{"oauth_token", "t"}, {"oauth_token_secret", "t/s"}, {"oauth_token_secret", "second"}}};
  EXPECT_EQ(signatureOf(signOAuth(plain, token, post("http://h/"), kStamp)),
            percentEncode("c%20s%26&t%2Fs"));
}

TEST(SignOAuth, HeaderCarriesTheProtocolPairsInSigningListOrder) {
  const std::vector<std::string>& six = kSixProtocolItems;
  struct Row {
    Credential credential;
    std::vector<std::string> extra;  // after the six
  };
  // Each row gives a credential and the names it should add to the header, in the credential's own
  // order. The token secret, screen_name, user_id and oauth_callback_confirmed must not show up,
  // while realm and oauth_verifier must.
  const Row rows[] = {
      {Credential{}, {}},
      {Credential{{{"oauth_token", "t"},
                   {"oauth_token_secret", "s"},
                   {"screen_name", "u"},
                   {"user_id", "1"}}},
       {"oauth_token"}},
      {Credential{{{"oauth_verifier", "123"},
                   {"oauth_token", "t"},
                   {"oauth_token_secret", "s"},
                   {"oauth_callback_confirmed", "true"}}},
       {"oauth_verifier", "oauth_token"}},
      // Stale protocol pairs of a hand-edited credential are replaced, not repeated.
      {Credential{{{"oauth_nonce", "old"},
                   {"oauth_token", "t"},
                   {"oauth_timestamp", "1"},
                   {"oauth_signature", "x"},
                   {"oauth_version", "0.9"}}},
       {"oauth_token"}},
      {Credential{{{"realm", "r"}, {"oauth_token", "t"}}}, {"realm", "oauth_token"}},
  };
  for (const Row& row : rows) {
    const OAuthItems items = oauthHeaderItems(
        signOAuth(consumer(), row.credential, post("http://h/p"), kStamp).headers.at(0).value);
    // The names are compared as one exact list, so a stale pair sent beside its fresh replacement
    // would fail as a repeated name.
    std::vector<std::string> expected = six;
    expected.insert(expected.end(), row.extra.begin(), row.extra.end());
    EXPECT_EQ(oauthItemNames(items), expected);
    EXPECT_EQ(oauthItem(items, "oauth_signature_method"), "HMAC-SHA1");
    EXPECT_EQ(oauthItem(items, "oauth_consumer_key"), "ck");
    EXPECT_EQ(oauthItem(items, "oauth_version"), "1.0");
    // For the row with stale pairs, this tells the stamp's time from the credential's "1", just as
    // the nonce check below tells "abcdefghij" from "old".
    EXPECT_EQ(oauthItem(items, "oauth_timestamp"), "1700000000");
    EXPECT_EQ(oauthItem(items, "oauth_nonce"), "abcdefghij");
  }
}

TEST(SignOAuth, SignsOnlyTheProtocolPairsOfTheCredential) {
  const Credential plain{{{"oauth_token", "t"}, {"oauth_token_secret", "s"}}};
  // Two different cases: screen_name is neither sent nor signed, whereas realm is sent in the
  // header but still left out of the signature.
  const Credential more{
      {{"oauth_token", "t"}, {"oauth_token_secret", "s"}, {"screen_name", "u"}, {"realm", "r"}}};
  EXPECT_EQ(signatureOf(signOAuth(consumer(), plain, post("http://h/p"), kStamp)),
            signatureOf(signOAuth(consumer(), more, post("http://h/p"), kStamp)));
  // The token secret enters the key only: another secret, another signature.
  const Credential other{{{"oauth_token", "t"}, {"oauth_token_secret", "S"}}};
  // The secrets differ in letter case only, so this also fails if the key were built without
  // regard to case.
  EXPECT_NE(signatureOf(signOAuth(consumer(), plain, post("http://h/p"), kStamp)),
            signatureOf(signOAuth(consumer(), other, post("http://h/p"), kStamp)));
}

// The same body is signed under several content types and compared with a request that has no
// body. The name of the header is matched without regard to case, but its value must match in
// full, so even a charset parameter keeps the fields out. In the last check "a%20b" in the body
// and "a+b" in the query both decode to "a b", and therefore sign alike.
TEST(SignOAuth, SignsTheFormFieldsOnlyWithTheExactFormType) {
  const HttpRequest bare = post("https://h/p");
  const std::string emptyBody = signatureOf(signOAuth(consumer(), Credential{}, bare, kStamp));
  // Starts from a fresh copy of the bare request each time, so the header of one call cannot leak
  // into the next.
  auto withType = [&](const std::string& name, const std::string& type) {
    HttpRequest request = bare;
    request.headers = {{name, type}};
    request.body = "status=a%20b&wrap_links=true";
    return signatureOf(signOAuth(consumer(), Credential{}, request, kStamp));
  };
  EXPECT_NE(withType("Content-Type", "application/x-www-form-urlencoded"), emptyBody);
  EXPECT_EQ(withType("content-type", "application/x-www-form-urlencoded"),
            withType("Content-Type", "application/x-www-form-urlencoded"));
  EXPECT_EQ(withType("Content-Type", "application/x-www-form-urlencoded; charset=utf-8"),
            emptyBody);
  EXPECT_EQ(withType("Content-Type", "application/json"), emptyBody);
  // The body's field and the same pair in the query are one parameter to the signature.
  EXPECT_EQ(withType("Content-Type", "application/x-www-form-urlencoded"),
            signatureOf(signOAuth(consumer(), Credential{},
                                  post("https://h/p?status=a+b&wrap_links=true"), kStamp)));
}

// The URL is read as the HTTP client reads it (base/url.h): spellings that
// reach the same place sign alike, and a lower-case method is signed upper-case.
TEST(SignOAuth, SignsTheUrlAsTheClientSendsIt) {
  // The port is not the default for http and so is part of the signed text, which lets the ":8081"
  // case below make a difference.
  const std::string reference =
      signatureOf(signOAuth(consumer(), Credential{}, post("http://h.test:8080/a/c"), kStamp));
  // In turn: capitals in scheme and host, user information, a dot segment, a fragment, and "%2E"
  // for the "." of the host.
  for (const char* same :
       {"HTTP://H.TEST:8080/a/c", "http://user:pw@h.test:8080/a/c", "http://h.test:8080/a/b/../c",
        "http://h.test:8080/a/c#part", "http://h%2Etest:8080/a/c"}) {
    EXPECT_EQ(signatureOf(signOAuth(consumer(), Credential{}, post(same), kStamp)), reference)
        << same;
  }
  // Each differs in one thing that is signed: the port, the case of the path, the scheme, or a
  // closing "/".
  for (const char* other : {"http://h.test:8081/a/c", "http://h.test:8080/A/c",
                            "https://h.test:8080/a/c", "http://h.test:8080/a/c/"}) {
    EXPECT_NE(signatureOf(signOAuth(consumer(), Credential{}, post(other), kStamp)), reference)
        << other;
  }
  HttpRequest lower = post("http://h.test:8080/a/c");
  lower.method = "post";
  EXPECT_EQ(signatureOf(signOAuth(consumer(), Credential{}, lower, kStamp)), reference);
  // A URL that parseUrl refuses, here for its blank, cannot be signed and raises Failure.
  EXPECT_THROW(signOAuth(consumer(), Credential{}, post("http://h.test:8080/a c"), kStamp),
               Failure);
}

TEST(SignOAuth, ReplacesAnAuthorizationHeaderAndPutsItFirst) {
  HttpRequest request = post("http://h/p");
  // The old header is in lower case and in the middle, so the test shows both that names are
  // matched without regard to case and that the remaining headers keep their order.
  request.headers = {{"X-A", "1"}, {"authorization", "Basic old"}, {"Content-Type", "text/plain"}};
  const HttpRequest signed_ = signOAuth(consumer(), Credential{}, request, kStamp);
  // Has to stop the test on a mismatch, because the lines below index up to headers[2].
  ASSERT_EQ(signed_.headers.size(), 3u);
  EXPECT_EQ(signed_.headers[0].name, "Authorization");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(signed_.headers[0].value.rfind("OAuth oauth_signature=\"", 0), 0u);
  EXPECT_EQ(signed_.headers[1], (HttpHeader{"X-A", "1"}));
  EXPECT_EQ(signed_.headers[2], (HttpHeader{"Content-Type", "text/plain"}));
}

TEST(SignOAuth, RefusesRsaSha1) {
  OAuth rsa = consumer();
  rsa.oauthSignatureMethod = SignatureMethod::RSASHA1;
  EXPECT_THROW(signOAuth(rsa, Credential{}, post("http://h/"), kStamp), Failure);
}

TEST(FreshStamp, DrawsTenLettersAndReadsTheClock) {
  std::set<std::string> nonces;
  std::set<char> letters;
  for (int i = 0; i < 200; ++i) {
    // The clock is read on both sides of the call, so a second that ticks over in between does not
    // fail the test.
    const long long before = std::time(nullptr);
    const OAuthStamp stamp = freshStamp();
    const long long after = std::time(nullptr);
    ASSERT_EQ(stamp.nonce.size(), 10u);
    for (char c : stamp.nonce) {
      ASSERT_TRUE(c >= 'a' && c <= 'z') << stamp.nonce;
      letters.insert(c);
    }
    ASSERT_EQ(stamp.timestamp.find_first_not_of("0123456789"), std::string::npos);
    const long long t = std::stoll(stamp.timestamp);
    EXPECT_TRUE(before <= t && t <= after) << t;
    nonces.insert(stamp.nonce);
  }
  // 26^10 nonces are possible, about 1.4e14, so with even draws a repeat among 200 has a chance of
  // roughly 1 in 7 billion.
  EXPECT_EQ(nonces.size(), 200u);
  // 200 nonces give 2000 letters. With even draws each letter is expected about 77 times, so a
  // missing one points to a range that stops short of "a" or "z".
  EXPECT_EQ(letters.size(), 26u);
}

TEST(AddPair, RemovesEveryPairOfTheNameAndPutsTheNewOneFirst) {
  const Credential before{
      {{"a", "1"}, {"oauth_verifier", "old"}, {"b", "2"}, {"oauth_verifier", "older"}}};
  // Both old pairs go, not just the first, and "a" and "b" keep their order behind the new pair.
  EXPECT_EQ(addPair("oauth_verifier", "123", before),
            (Credential{{{"oauth_verifier", "123"}, {"a", "1"}, {"b", "2"}}}));
  // The argument still has its four pairs: the result is a separate credential.
  EXPECT_EQ(before.unCredential.size(), 4u);
  EXPECT_EQ(tokenOf(Credential{{{"x", "1"}, {"oauth_token", "t1"}, {"oauth_token", "t2"}}}), "t1");
  EXPECT_EQ(tokenOf(Credential{}), "");
  EXPECT_EQ(tokenSecretOf(Credential{{{"oauth_token_secret", "s"}}}), "s");
}

}  // namespace
}  // namespace pelko
