/*
 * Runs the PIN dialogue and the status update against a fake HTTP client and checks the requests
 * sent, the text printed and the failures raised. A test queues the answers and types the PIN
 * before it makes the call, because everything happens in one thread. The fixture swaps
 * descriptors 0 and 1 around each test, and the signatures are checked by signing the recorded
 * request again with its own nonce and time stamp.
 */
#include "twitter/twitter_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/failure.h"
#include "base/quoted_literal.h"
#include "support/fake_http_client.h"
#include "support/oauth_test_support.h"
#include "twitter/twitter_oauth.h"

namespace pelko {
namespace {

// Settings for the whole test binary: the Twitter settings are formed once per
// run, at the first signature. Standard input is a pipe the test writes the
// PIN into; standard output goes to a file the test reads back.
class TwitterClient : public ::testing::Test {
 protected:
  // The shifts are unset so that values inherited from the shell cannot rotate "ck" and "cs". The
  // OAuth address ends in a slash on purpose: the expected URLs have a single one before "oauth/".
  static void SetUpTestSuite() {
    setenv("PELKO_CONSUMER_KEY", "ck", 1);
    setenv("PELKO_CONSUMER_SECRET", "cs", 1);
    unsetenv("PELKO_CONSUMER_KEY_SHIFT");
    unsetenv("PELKO_CONSUMER_SECRET_SHIFT");
    setenv("PELKO_TWITTER_OAUTH", "https://oauth.test/", 1);
    setenv("PELKO_TWITTER_API", "https://api.test", 1);
  }

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    stdinSaved_ = dup(0);
    // Descriptor 0 is now a second reference to the pipe's read end, so the first can be closed.
    dup2(fds[0], 0);
    close(fds[0]);
    stdinWriter_ = fds[1];
    // Text still buffered from earlier goes to the real standard output, not into the capture
    // file.
    std::fflush(stdout);
    stdoutSaved_ = dup(1);
    out_ = std::tmpfile();
    dup2(fileno(out_), 1);
  }

  void TearDown() override {
    // Read before descriptor 1 is restored: output() flushes stdout, and that text must still
    // reach the file.
    const std::string captured = output();
    dup2(stdoutSaved_, 1);
    close(stdoutSaved_);
    std::fclose(out_);
    // gtest's own reports of a failure went into the file too.
    if (HasFailure()) std::fprintf(stderr, "standard output of the test:\n%s\n", captured.c_str());
    dup2(stdinSaved_, 0);
    close(stdinSaved_);
    close(stdinWriter_);
  }

  // Only what the dialogue reads: the line reader keeps what it has buffered.
  void type(const std::string& line) {
    // A short line fits in the pipe's buffer, so the write returns although nobody is reading yet.
    ASSERT_EQ(write(stdinWriter_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Returns everything printed since SetUp, not just what is new. Descriptor 1 shares its file
  // offset with out_, so reading on to the end also puts the offset back where later output has to
  // be appended.
  std::string output() {
    std::fflush(stdout);
    std::string text;
    std::rewind(out_);
    for (int c; (c = std::fgetc(out_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  // Only a Failure is turned into text. The fake client's std::logic_error, as for a missing
  // answer, passes through and fails the test.
  static std::string failureOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const Failure& f) {
      return f.what();
    }
    return "<no failure>";
  }

  FakeHttpClient http;

 private:
  int stdinSaved_ = -1;
  int stdinWriter_ = -1;
  int stdoutSaved_ = -1;
  FILE* out_ = nullptr;
};

// The order matters: callers compare the result with the header's items as sent, the six protocol
// items first.
std::vector<std::string> sixAnd(std::vector<std::string> more) {
  std::vector<std::string> names = kSixProtocolItems;
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

TEST_F(TwitterClient, AuthorisationRunsBothExchangesAroundThePin) {
  // The token exercises decoding and encoding: "+" is read as a space and "%2F" as a slash, and
  // the printed address then carries the space as "%20".
  http.answer(200, "oauth_token=r+t%2F%C3%A9&oauth_token_secret=rs&oauth_callback_confirmed=true");
  http.answer(200, "oauth_token=at&oauth_token_secret=as&user_id=1&screen_name=u");
  type("12 34 \n");
  const Credential token = authorizeTwitter(http);

  EXPECT_EQ(token, (Credential{{{"oauth_token", "at"},
                                {"oauth_token_secret", "as"},
                                {"user_id", "1"},
                                {"screen_name", "u"}}}));
  EXPECT_EQ(output(),
            "visit https://oauth.test/oauth/authorize?oauth_token=r%20t%2F%C3%A9\nenter PIN: ");
  ASSERT_EQ(http.calls.size(), 2u);
  const HttpRequest& first = http.calls[0].request;
  const HttpRequest& second = http.calls[1].request;
  EXPECT_EQ(first.url, "https://oauth.test/oauth/request_token");
  EXPECT_EQ(second.url, "https://oauth.test/oauth/access_token");
  for (const FakeHttpClient::Call& call : http.calls) {
    EXPECT_EQ(call.redirects, Redirects::None);
    EXPECT_EQ(call.request.method, "POST");
    EXPECT_EQ(call.request.body, "");
    ASSERT_EQ(call.request.headers.size(), 1u);  // "Authorization" alone
  }
  EXPECT_EQ(oauthItemNames(oauthHeaderItems(first.headers[0].value)), kSixProtocolItems);
  // No token exists at the first exchange, so it is signed with an empty credential.
  expectSignedWith(first, twitterOAuth(), Credential{});

  const Credential temporary{{{"oauth_token", "r t/\xC3\xA9"},
                              {"oauth_token_secret", "rs"},
                              {"oauth_callback_confirmed", "true"}}};
  const OAuthItems items = oauthHeaderItems(second.headers[0].value);
  EXPECT_EQ(oauthItemNames(items), sixAnd({"oauth_verifier", "oauth_token"}));
  EXPECT_EQ(oauthItem(items, "oauth_verifier"), "12%2034%20");  // as typed, blanks kept
  EXPECT_EQ(oauthItem(items, "oauth_consumer_key"), "ck");
  // The credential is rebuilt from the first answer, so this also proves that its token secret,
  // "rs", went into the second signature.
  expectSignedWith(second, twitterOAuth(), addPair("oauth_verifier", "12 34 ", temporary));
}

TEST_F(TwitterClient, AuthorisationReplacesAVerifierAndCopesWithoutAToken) {
  // The answer starts with "?" and separates its pairs with ";", and both are accepted. It also
  // brings a verifier of its own, which the typed one must replace, not join.
  http.answer(200, "?oauth_verifier=old;oauth_token_secret=rs;x=1");
  http.answer(200, "");
  type("\n");
  // An empty answer with status 200 is no failure: it gives a credential without pairs.
  EXPECT_EQ(authorizeTwitter(http), Credential{});
  EXPECT_EQ(output(), "visit https://oauth.test/oauth/authorize?oauth_token=\nenter PIN: ");
  ASSERT_EQ(http.calls.size(), 2u);
  const HttpRequest& second = http.calls[1].request;
  const OAuthItems items = oauthHeaderItems(second.headers[0].value);
  EXPECT_EQ(oauthItemNames(items), sixAnd({"oauth_verifier"}));
  EXPECT_EQ(oauthItem(items, "oauth_verifier"), "");
  // The secret still takes part in the signature though there is no token, and the unrelated pair
  // "x" stays in the credential but out of the header.
  expectSignedWith(second, twitterOAuth(),
                   Credential{{{"oauth_verifier", ""}, {"oauth_token_secret", "rs"}, {"x", "1"}}});
}

TEST_F(TwitterClient, AnExchangeAnsweredWithAnythingBut200EndsTheAuthorisation) {
  struct Row {
    int status;
    std::vector<HttpHeader> headers;
    std::string body;
  };
  // The 201 row has a well-formed credential in its body, which shows that the status alone
  // decides.
  const Row refusals[] = {
      {201, {}, "oauth_token=t&oauth_token_secret=s"},
      {302, {{"Location", "https://elsewhere.test/"}}, ""},
      {401, {}, "bad \"key\"\n\xE9"},
  };
  for (const Row& row : refusals) {
    SCOPED_TRACE(row.status);
    // A new fake drops the calls and answers of the row before, so the count below is for this row
    // alone.
    http = FakeHttpClient();
    http.answer(row.status, row.body, row.headers);
    EXPECT_EQ(failureOf([&] { authorizeTwitter(http); }),
              "OAuthException " +
                  quotedLiteral("Gaining OAuth Temporary Credential Failed: " + row.body));
    EXPECT_EQ(http.calls.size(), 1u);
    EXPECT_EQ(output(), "");  // nothing written before the first exchange succeeds
  }
  http = FakeHttpClient();
  http.answer(200, "oauth_token=t&oauth_token_secret=s");
  http.answer(401, "Invalid \"PIN\"\n");
  // Needed here, as the first exchange succeeds and the dialogue goes on to read. The pipe's
  // writer stays open, so without a line the read would wait forever.
  type("1\n");
  EXPECT_EQ(failureOf([&] { authorizeTwitter(http); }),
            "OAuthException \"Gaining OAuth Token Credential Failed: Invalid \\\"PIN\\\"\\n\"");
  EXPECT_EQ(http.calls.size(), 2u);
}

TEST_F(TwitterClient, StatusUpdateSendsTheTextAsASignedForm) {
  // The pair "user_id" is there to show that it is not sent: the header's items below end with
  // "oauth_token".
  const Credential stored{{{"oauth_token", "t"}, {"oauth_token_secret", "s"}, {"user_id", "9"}}};
  // Spaces become "%20", not "+", and "*" is encoded while "-_.~" stay. Other characters are
  // encoded byte by byte from their UTF-8 form, so the emoji gives four groups.
  const std::pair<Text, std::string> rows[] = {
      {U"hello world", "status=hello%20world&wrap_links=true"},
      {U"a&b=c+d", "status=a%26b%3Dc%2Bd&wrap_links=true"},
      {U"caf\u00E9 \U0001F600", "status=caf%C3%A9%20%F0%9F%98%80&wrap_links=true"},
      {U"-_.~*", "status=-_.~%2A&wrap_links=true"},
      {U"", "status=&wrap_links=true"},
  };
  for (const auto& [text, body] : rows) {
    http = FakeHttpClient();
    http.answer(200, "{}");
    postTweet(http, stored, text);
    ASSERT_EQ(http.calls.size(), 1u);
    const HttpRequest& sent = http.calls[0].request;
    EXPECT_EQ(http.calls[0].redirects, Redirects::Follow);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://api.test/1/statuses/update.json");
    EXPECT_EQ(sent.body, body);
    ASSERT_EQ(sent.headers.size(), 2u);
    // The content type comes second because signing puts "Authorization" in front of it, where
    // expectSignedWith looks for it.
    EXPECT_EQ(sent.headers[1], (HttpHeader{"Content-Type", "application/x-www-form-urlencoded"}));
    EXPECT_EQ(oauthItemNames(oauthHeaderItems(sent.headers[0].value)), sixAnd({"oauth_token"}));
    expectSignedWith(sent, twitterOAuth(), stored);
  }
  EXPECT_EQ(output(), "");
}

TEST_F(TwitterClient, StatusUpdateAcceptsOnly2xx) {
  for (int status : {200, 201, 299}) {
    http = FakeHttpClient();
    http.answer(status, "");
    EXPECT_NO_THROW(postTweet(http, Credential{}, U"x")) << status;
  }
  // 199 and 300 lie just outside the accepted range, as 200 and 299 above are its ends.
  for (int status : {199, 300, 401, 403, 500}) {
    http = FakeHttpClient();
    http.answer(status, "{\"errors\":[1]}");
    EXPECT_EQ(failureOf([&] { postTweet(http, Credential{}, U"x"); }),
              "StatusCodeException " + std::to_string(status) + " \"{\\\"errors\\\":[1]}\"");
  }
  // Without a token the request is still signed and sent.
  http = FakeHttpClient();
  http.answer(200, "");
  postTweet(http, Credential{}, U"x");
  // An empty credential adds no "oauth_token" item, not even an empty one.
  EXPECT_EQ(oauthItemNames(oauthHeaderItems(http.calls[0].request.headers[0].value)),
            kSixProtocolItems);
}

}  // namespace
}  // namespace pelko
