/*
 * Checks both directions of a gist's JSON form: gistToJSON against complete expected bodies,
 * gistFromJSON through decodeJSON as the client calls it. File contents come from memory, and
 * reading uses them up, which some tests rely on to see how far gistToJSON got. Several contents
 * are sized around FileContent::kReadSize so that a character falls across two reads.
 */
#include "github/gist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "command/json_result.h"

namespace pelko {
namespace {

GistFile file(Text name, std::string bytes) {
  return GistFile{std::move(name), FileContent::fromBytes(std::move(bytes))};
}

Gist gistOf(Text description, std::vector<GistFile> files) {
  return Gist{std::move(description), true, std::move(files), Text()};
}

TEST(GistToJSON, WritesTheCompactBody) {
  const std::string longLine(70000, 'a');  // several reads
  // A three-byte character split between the first and the second read.
  const std::string split = std::string(FileContent::kReadSize - 1, 'b') + "\xE2\x82\xAC" + "c";
  // A repeated name keeps its last position, so "other" comes before "notes". The
  // control-character row passes the length 10 because its literal starts with a NUL, where a
  // plain C string would end. Tab, CR and LF have short escapes, the other characters below U+0020
  // take the four-digit form, and DEL and "/" stay as they are. Lone surrogates in names and
  // descriptions turn into U+FFFD, whereas file content holding one is refused.
  const struct {
    const char* what;
    Gist gist;
    std::string body;
  } rows[] = {
      {"one file", gistOf(U"x", {file(U"a.txt", "hi\n")}),
       R"({"description":"x","public":true,"files":{"a.txt":{"content":"hi\n"}}})"},
      {"a later file of the same name replaces an earlier one",
       gistOf(U"d", {file(U"notes", "one"), file(U"other", "two"), file(U"notes", "three")}),
       R"({"description":"d","public":true,"files":{"other":{"content":"two"},)"
       R"("notes":{"content":"three"}}})"},
      {"an empty file", gistOf(U"", {file(U"e", "")}),
       R"({"description":"","public":true,"files":{"e":{"content":""}}})"},
      {"control characters and DEL",
       gistOf(U"c", {file(U"c", std::string("\0\x01\t\r\n\x1f\x7f\"\\/", 10))}),
       "{\"description\":\"c\",\"public\":true,\"files\":{\"c\":{\"content\":"
       "\"\\u0000\\u0001\\t\\r\\n\\u001f\x7f\\\"\\\\/\"}}}"},
      {"a byte-order mark and other characters stay",
       gistOf(U"\u00e9\u4e2d", {file(U"\U0001F600.md", "\xEF\xBB\xBFz\xF0\x9F\x98\x80")}),
       "{\"description\":\"\xC3\xA9\xE4\xB8\xAD\",\"public\":true,\"files\":{"
       "\"\xF0\x9F\x98\x80.md\":{\"content\":\"\xEF\xBB\xBFz\xF0\x9F\x98\x80\"}}}"},
      {"quotation marks, backslashes and line breaks in names",
       gistOf(U"say \"hi\"\\\n", {file(U"a\"b\\c\td", "")}),
       R"({"description":"say \"hi\"\\\n","public":true,"files":{"a\"b\\c\td":{"content":""}}})"},
      {"surrogates become U+FFFD",
       gistOf(Text(U"a") + char32_t(0xD800), {file(Text(1, char32_t(0xDFFF)), "")}),
       "{\"description\":\"a\xEF\xBF\xBD\",\"public\":true,\"files\":{"
       "\"\xEF\xBF\xBD\":{\"content\":\"\"}}}"},
      {"no files", gistOf(U"n", {}), R"({"description":"n","public":true,"files":{}})"},
      {"not public", Gist{U"p", false, {}, Text()},
       R"({"description":"p","public":false,"files":{}})"},
      {"the address is never sent", Gist{U"u", true, {}, U"https://gist.example/9"},
       R"({"description":"u","public":true,"files":{}})"},
      {"a long file", gistOf(U"l", {file(U"l", longLine)}),
       R"({"description":"l","public":true,"files":{"l":{"content":")" + longLine + "\"}}}"},
      {"a sequence across two reads", gistOf(U"s", {file(U"s", split)}),
       R"({"description":"s","public":true,"files":{"s":{"content":")" + split + "\"}}}"},
  };
  // Each gist is written just once, since writing uses up its contents.
  for (const auto& row : rows) EXPECT_EQ(gistToJSON(row.gist), row.body) << row.what;
}

TEST(GistToJSON, RefusesContentThatIsNotUtf8NamingTheByte) {
  // The first read ends with E2 and the second starts with 82, so the checker must carry the open
  // sequence over.
  const std::string cut = std::string(FileContent::kReadSize - 1, 'a') + "\xE2\x82";
  // The byte named is the one that cannot continue the sequence, or the last byte when the content
  // ends inside one. ED allows only 80 to 9F next, so A0 is named; F4 allows only 80 to 8F, so 90
  // is; C0 can start no sequence and is named itself.
  const struct {
    std::string content;
    unsigned char named;
  } rows[] = {
      {"\xFF", 0xFF},
      {"ok\xC0\x80", 0xC0},        // overlong
      {"\xED\xA0\x80", 0xA0},      // a surrogate
      {"\xF4\x90\x80\x80", 0x90},  // above U+10FFFF
      {"end\xE2\x82", 0x82},       // cut off by the end of the file
      {cut + "x", 'x'},            // broken across two reads
      {cut, 0x82},                 // cut off at the end of the second read
      {std::string(40000, 'a') + "\x80", 0x80},
  };
  for (const auto& row : rows) {
    const Gist gist = gistOf(U"d", {file(U"f", row.content)});
    try {
      gistToJSON(gist);
      ADD_FAILURE() << "accepted " << row.content.size() << " bytes";
    } catch (const IOFailure& f) {
      // An IOFailure is a wrong outcome here whatever its message: the bytes were read, only their
      // encoding is bad.
      ADD_FAILURE() << "an I/O failure: " << f.what();
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), utf8DecodeMessage(row.named));
    }
  }
}

TEST(GistToJSON, ReadsEveryFileInOrderUpToTheFirstInvalidOne) {
  // The invalid file's name is repeated later: it is checked all the same.
  const Gist gist = gistOf(U"d", {file(U"a", "fine"), file(U"same", "bad\xFF"),
                                  file(U"b", "unread"), file(U"same", "good")});
  EXPECT_THROW(gistToJSON(gist), Failure);
  // sizeHint shows how far reading got: 0 once the 4 bytes of "fine" are consumed, still 6 and 4
  // for "unread" and "good". A call that fails does not give back what it has read.
  EXPECT_EQ(gist.gistFiles[0].gistContent->sizeHint(), 0u);  // read to its end
  EXPECT_EQ(gist.gistFiles[2].gistContent->sizeHint(), 6u);  // never touched
  EXPECT_EQ(gist.gistFiles[3].gistContent->sizeHint(), 4u);
}

TEST(GistFromJSON, TakesHtmlUrlAndNothingElse) {
  // urlOrMessage holds the decoded address on success and the error text otherwise. The second
  // row's "files" and "public":false must leave the defaults of the Gist untouched.
  const struct {
    const char* answer;
    bool success;
    std::u32string urlOrMessage;
  } rows[] = {
      {R"({"html_url":"https://gist.example/1"})", true, U"https://gist.example/1"},
      {R"({"id":"1","files":{"x":null},"html_url":"https://g/2","public":false})", true,
       U"https://g/2"},
      {R"({"html_url":""})", true, U""},
      {R"({"html_url":"h\u00e9\n"})", true, U"h\u00e9\n"},
      {R"({"html_url":"a","html_url":"b"})", true, U"b"},  // the last occurrence counts
      {R"({"url":"x"})", false, U"key \"html_url\" not present"},
      {R"({"HTML_URL":"x"})", false, U"key \"html_url\" not present"},
      {R"({})", false, U"key \"html_url\" not present"},
      {R"({"html_url":null})", false, U"when expecting a String, encountered Null instead"},
      {R"({"html_url":1})", false, U"when expecting a String, encountered Number instead"},
      {R"({"html_url":true})", false, U"when expecting a String, encountered Boolean instead"},
      {R"({"html_url":{}})", false, U"when expecting a String, encountered Object instead"},
      {R"({"html_url":["x"]})", false, U"when expecting a String, encountered Array instead"},
      {R"(["html_url"])", false, U"mzero"},
  };
  for (const auto& row : rows) {
    const JSONResult<Gist> result = decodeJSON(gistFromJSON, row.answer);
    // Stops the test on a wrong outcome, because the branch below reads value() or error() on the
    // strength of it.
    ASSERT_EQ(result.isSuccess(), row.success) << row.answer << ": " << result.error();
    if (row.success) {
      const Gist& g = result.value();
      EXPECT_EQ(g.gistURL, row.urlOrMessage) << row.answer;
      EXPECT_EQ(g.gistDescription, U"");
      EXPECT_TRUE(g.gistPublic);
      EXPECT_TRUE(g.gistFiles.empty());
    } else {
      EXPECT_EQ(decodeUtf8Strict(result.error()), row.urlOrMessage) << row.answer;
    }
  }
}

TEST(GistFromJSON, InvalidUtf8InTheAddressEndsTheRun) {
  // Bad bytes in the address raise a Failure out of decodeJSON; a wrong kind or an absent key
  // comes back as an error result instead.
  EXPECT_THROW(decodeJSON(gistFromJSON, "{\"html_url\":\"a\xFF\"}"), Failure);
  // Members it does not take are never decoded.
  const JSONResult<Gist> ignored = decodeJSON(gistFromJSON, "{\"x\":\"\xFF\",\"html_url\":\"u\"}");
  ASSERT_TRUE(ignored.isSuccess()) << ignored.error();
  EXPECT_EQ(ignored.value().gistURL, U"u");
}

}  // namespace
}  // namespace pelko
