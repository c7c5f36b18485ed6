/*
 * Runs createGist against a fake HTTP client that hands back a prepared answer and records what it
 * was asked to send. The fixture points the API address at a test host through the environment,
 * and the tests then compare the recorded request, the returned Gist or the failure's text with
 * tables of expected values. Together they cover the three stages of an upload: building the
 * headers and body, judging the status, and decoding the answer.
 */
#include "github/gist_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/fake_http_client.h"
#include "support/file_with.h"

namespace pelko {
namespace {

const HttpHeader kJsonType{"Content-Type", "application/json; charset=\"utf-8\""};

// gistsEndpoint() forms its address once and keeps it for the whole process, so the variable has
// to be set before the first createGist. Each test sets the same value, which keeps the result
// independent of the order the tests run in.
class CreateGistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* set = std::getenv("PELKO_GITHUB_API")) saved_ = set;
    // The trailing slash is deliberate input: the address expected later is ".../api/gists", with
    // a single slash.
    setenv("PELKO_GITHUB_API", "https://github.test/api/", 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("PELKO_GITHUB_API", saved_->c_str(), 1);
    } else {
      // A variable that was unset is removed again, not left behind as an empty one.
      unsetenv("PELKO_GITHUB_API");
    }
  }

  static Gist request() {
    return Gist{U"desc", true, {GistFile{U"a.txt", fileWith("hi\n")}}, Text()};
  }

  std::optional<std::string> saved_;
  FakeHttpClient http;
};

TEST_F(CreateGistTest, PostsTheBodyWithBasicAuthenticationOnlyWhenBothArePresent) {
  // In this raw string \n is two characters, the JSON escape for the file's one newline byte.
  const std::string body =
      R"({"description":"desc","public":true,"files":{"a.txt":{"content":"hi\n"}}})";
  const struct {
    const char* what;
    std::optional<Text> user, password;
    // Compared as a whole and in order, so Authorization must come before Content-Type and an
    // extra header fails the row. Empty credentials still count as present, because createGist
    // tests the optionals and not their text.
    std::vector<HttpHeader> headers;
  } rows[] = {
      {"both", U"alice", U"secret", {{"Authorization", "Basic YWxpY2U6c2VjcmV0"}, kJsonType}},
      {"user only", U"alice", std::nullopt, {kJsonType}},
      {"password only", std::nullopt, U"secret", {kJsonType}},
      {"neither", std::nullopt, std::nullopt, {kJsonType}},
      {"both empty", U"", U"", {{"Authorization", "Basic Og=="}, kJsonType}},
      // One byte per character: U+00E9 is E9, U+0141 keeps its low 8 bits, 41.
      {"characters as bytes", U"\u00e9", U"\u0141", {{"Authorization", "Basic 6TpB"}, kJsonType}},
  };
  for (const auto& row : rows) {
    FakeHttpClient fake;
    fake.answer(201, R"({"html_url":"https://gist.example/1"})");
    Config config;
    config.githubUser = row.user;
    config.githubPassword = row.password;
    config.twitterAccessToken = U"ignored";
    createGist(config, request(), fake);
    ASSERT_EQ(fake.calls.size(), 1u) << row.what;
    const HttpRequest& sent = fake.calls[0].request;
    EXPECT_EQ(sent.method, "POST") << row.what;
    EXPECT_EQ(sent.url, "https://github.test/api/gists") << row.what;
    EXPECT_EQ(sent.headers, row.headers) << row.what;
    EXPECT_EQ(sent.body, body) << row.what;
    EXPECT_EQ(fake.calls[0].redirects, Redirects::Follow) << row.what;
  }
}

TEST_F(CreateGistTest, ReturnsOnlyTheAddressOfAnAcceptedAnswer) {
  // 200 and 299 are the edges of the accepted range; 199 and 300 are refused in the next test.
  for (int status : {200, 201, 299}) {
    FakeHttpClient fake;
    fake.answer(status, R"({"html_url":"https://gist.example/7","description":"other"})");
    Gist in = request();
    // An address already in the request must not show through when the answer carries another.
    in.gistURL = U"https://stale.example";
    const Gist out = createGist(Config{}, in, fake);
    EXPECT_EQ(out.gistURL, U"https://gist.example/7") << status;
    EXPECT_EQ(out.gistDescription, U"");
    EXPECT_TRUE(out.gistPublic);
    EXPECT_TRUE(out.gistFiles.empty());
  }
}

TEST_F(CreateGistTest, RefusesOtherStatusesAndAnswersThatDoNotDecode) {
  // Rows outside 200-299 fail on the status before their body is decoded, and the 201 rows fail in
  // decodeJSON. In the 422 row the byte E9 is shown as its decimal value, 233.
  const struct {
    int status;
    std::string body;
    std::string message;
  } rows[] = {
      {199, "", R"(StatusCodeException 199 "")"},
      {300, "{}", R"(StatusCodeException 300 "{}")"},
      {401, R"({"message":"Bad credentials"})",
       R"(StatusCodeException 401 "{\"message\":\"Bad credentials\"}")"},
      {404, R"({"message":"Not Found"})",
       R"(StatusCodeException 404 "{\"message\":\"Not Found\"}")"},
      {422, "a\n\xE9", R"(StatusCodeException 422 "a\n\233")"},
      {500, "", R"(StatusCodeException 500 "")"},
      {201, "", "JSON is too short"},
      {201, "  ", "JSON is too short"},
      {201, R"({"html_url":)", "JSON is too short"},
      {201, "<html>", "Failed reading: satisfy"},
      {201, R"({"html_url" 1})", "Failed reading: satisfyWith"},
      {201, R"({"id":1})", R"(key "html_url" not present)"},
      {201, R"({"html_url":7})", "when expecting a String, encountered Number instead"},
      {201, "[]", "mzero"},
  };
  for (const auto& row : rows) {
    FakeHttpClient fake;
    fake.answer(row.status, row.body);
    try {
      createGist(Config{}, request(), fake);
      ADD_FAILURE() << row.status << " " << row.body << " accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), row.message);
    }
  }
}

TEST_F(CreateGistTest, ContentThatIsNotUtf8SendsNothing) {
  Gist gist = request();
  // The invalid file comes second, so a valid one before it must not start the upload either.
  gist.gistFiles.push_back(GistFile{U"b", fileWith("\xC0\x80")});
  try {
    createGist(Config{U"u", U"p", {}, {}, {}}, gist, http);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.what(), utf8DecodeMessage(0xC0));
  }
  EXPECT_TRUE(http.calls.empty());
}

}  // namespace
}  // namespace pelko
