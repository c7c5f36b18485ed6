/*
 * Checks both directions of the gist's JSON: the request body made by GistBody and gistToJSON, and
 * the decoding of the answer by gistFromJSON. Tables compare whole bodies byte by byte, including
 * escapes and characters that straddle two reads. Further tests drain one body with several buffer
 * sizes, rewind it, and change a file on disk between the measuring pass and the sending pass. The
 * helpers at the top build gists from literal names and bytes, and drain collects a body the way a
 * sender would, read by read.
 */
#include "github/gist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "command/json_result.h"
#include "support/file_with.h"

namespace pelko {
namespace {

GistFile file(Text name, std::string bytes) { return GistFile{std::move(name), fileWith(bytes)}; }

Gist gistOf(Text description, std::vector<GistFile> files) {
  return Gist{std::move(description), true, std::move(files), Text()};
}

TEST(GistToJSON, WritesTheCompactBody) {
  const std::string longLine(70000, 'a');  // several reads
  // A three-byte character split between the first and the second read.
  const std::string split = std::string(FileContent::kReadSize - 1, 'b') + "\xE2\x82\xAC" + "c";
  // The row with two files named "notes" drops index 0 and writes index 2, so "other" comes first
  // in the body. The control character row gives its length, 10, because its content starts with a
  // NUL that would otherwise end the string; DEL and the slash come out unescaped.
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
  for (const auto& row : rows) EXPECT_EQ(gistToJSON(row.gist), row.body) << row.what;
}

TEST(GistToJSON, RefusesContentThatIsNotUtf8NamingTheByte) {
  // With E2 as the last byte of the first read and 82 as the first of the second, the checker has
  // to carry an unfinished sequence from one read to the next.
  const std::string cut = std::string(FileContent::kReadSize - 1, 'a') + "\xE2\x82";
  const struct {
    std::string content;
    // The byte the message must name is the one at which the sequence can no longer be valid, or
    // the last byte when the file ends too early. So {cut + "x"} names 'x', found where a third
    // byte was due, while {cut} alone names 82.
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
      // Bad content must be told apart from a failed read. This handler stands before the one for
      // Failure so that an IOFailure cannot be taken for the decoder's message.
      ADD_FAILURE() << "an I/O failure: " << f.what();
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), utf8DecodeMessage(row.named));
    }
  }
}

TEST(GistToJSON, ReadsEveryFileInOrderUpToTheFirstInvalidOne) {
  // The invalid file's name is repeated later: it is checked all the same.
  auto once = [](Text name, std::string bytes) {
    // With false the content can be read one time only, and started() then shows whether the
    // constructor got as far as this file.
    return GistFile{std::move(name), fileWith(bytes, false)};
  };
  const Gist gist = gistOf(U"d", {once(U"a", "fine"), once(U"same", "bad\xFF"),
                                  once(U"b", "unread"), once(U"same", "good")});
  EXPECT_THROW(gistToJSON(gist), Failure);
  // Index 1 is left out of the body because index 3 has the same name, yet it is read and its FF
  // ends the pass. Indexes 2 and 3 are therefore never touched.
  EXPECT_TRUE(gist.gistFiles[1].gistContent->started());
  EXPECT_FALSE(gist.gistFiles[2].gistContent->started());
  EXPECT_FALSE(gist.gistFiles[3].gistContent->started());
}

// The body of a GistBody read with buffers of this capacity.
std::string drain(GistBody& body, size_t capacity) {
  std::string out, buffer(capacity, '\0');
  while (const size_t n = body.read(buffer.data(), capacity)) out.append(buffer.data(), n);
  return out;
}

TEST(GistBody, TheSameBytesEveryTimeInAnyBufferSize) {
  // Files read again, large and small, one that gives its bytes once, a
  // repeated name; escapes near every read's edge.
  std::string large;
  while (large.size() < 300000) large += "caf\xC3\xA9 \"q\" \\ tab\there\n\x01\xE4\xB8\xAD ";
  // Kept in a variable because the last check needs its path. The 26-byte pattern above is
  // repeated until the large text has 300014 bytes.
  const std::shared_ptr<FileContent> piped = fileWith("p\"ipe", false);
  const Gist gist =
      gistOf(U"d\n", {file(U"large", large), file(U"small", "a\tb"), file(U"dup", "first"),
                      GistFile{U"piped", piped}, file(U"dup", large)});
  // Only the start of the body, up to the opening quote of the second "dup". It shows that the
  // first "dup" is gone and that the piped file keeps its place between the files that are read
  // again.
  const std::string expected =
      R"({"description":"d\n","public":true,"files":{"large":{"content":")" +
      [&] {
        std::string e;
        // This is the escaper the body itself uses, so the comparison tests how the reads are
        // joined; the escapes themselves are checked against literals in WritesTheCompactBody.
        json::appendEscaped(e, large);
        return e;
      }() +
      R"("},"small":{"content":"a\tb"},"piped":{"content":"p\"ipe"},"dup":{"content":")";
  GistBody body(gist);
  const std::string first = drain(body, 16384);
  // size() is computed in the first pass and announced ahead of the body, so it must equal the
  // bytes that read() delivers.
  ASSERT_EQ(first.size(), body.size());
  EXPECT_EQ(first.substr(0, expected.size()), expected);
  // The quote ends the content; the three braces close the file, the "files" object and the body.
  EXPECT_EQ(first.substr(first.size() - 4), "\"}}}");
  for (size_t capacity : {BodySource::kMinRead, size_t{65}, size_t{1000}, size_t{262144}}) {
    // A drained body stands past its last part and would give 0 bytes without this.
    body.rewind();
    ASSERT_EQ(drain(body, capacity), first) << capacity;
  }
  // Rewound part way through.
  std::string buffer(5000, '\0');
  body.rewind();
  // Stops inside the large file, with unescaped bytes of the last read still waiting and the
  // checker part way through. rewind() has to discard both, or old bytes would appear in the next
  // drain.
  body.read(buffer.data(), buffer.size());
  body.rewind();
  EXPECT_EQ(drain(body, 4096), first);
  // A copy of the gist gives the same body; the file given once cannot give it again.
  Gist copy = gist;
  // Index 3 is the piped file, whose bytes were used up when body was made. The copy shares the
  // FileContent objects with the original, so the remaining files must be readable again through
  // it.
  copy.gistFiles.erase(copy.gistFiles.begin() + 3);
  EXPECT_EQ(gistToJSON(copy), gistToJSON(copy));
  try {
    // The constructor itself throws, since the piped file has started and is not rereadable.
    GistBody again(gist);
    ADD_FAILURE() << "a pipe read twice";
  } catch (const IOFailure& f) {
    EXPECT_EQ(std::string(f.what()),
              piped->path() + ": the file was read before and cannot be read again");
  }
}

// Uses a real file in its own temporary directory, so that its bytes can change underneath a
// FileContent that is already open.
class ChangedBetweenPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, which needs a writable array and not a pointer
    // to a literal.
    char dir[] = "/tmp/pelko-gist-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/log.txt";
  }
  void TearDown() override {
    // The file goes first, because rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Mode "w" truncates and rewrites the same file instead of putting a new one in its place, so a
  // reader that holds it open sees the change; "a" adds to its end.
  void put(const std::string& bytes, const char* mode = "w") {
    FILE* f = std::fopen(path_.c_str(), mode);
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string dir_, path_;
};

TEST_F(ChangedBetweenPasses, AGrownFileIsSentAsFirstReadOtherChangesFail) {
  // 100000 + 1 + 50000 = 150001 bytes, which escape to 150002 because the newline becomes two
  // characters. These are the two numbers the second pass is held to.
  const std::string original = std::string(100000, 'a') + "\n" + std::string(50000, 'b');
  // "shrunk" fails when the read at offset 90000 gives nothing. The two escape rows and the FF row
  // keep the length of 150001, so size alone would not reveal them: a second escape needs 150003
  // bytes and hits the limit, no escape gives 150001 and fails the comparison at the file's end,
  // and FF fails the checker.
  const struct {
    const char* what;
    std::string replacement;
    const char* mode;
    bool sent;
  } rows[] = {
      {"grown", "more lines\n", "a", true},
      {"the same again", original, "w", true},
      {"shrunk", original.substr(0, 90000), "w", false},
      {"emptied", "", "w", false},
      {"an escape more", std::string(100000, 'a') + "\n" + std::string(49999, 'b') + "\t", "w",
       false},
      {"an escape less", std::string(100001, 'a') + std::string(50000, 'b'), "w", false},
      {"no longer UTF-8", std::string(100000, 'a') + "\xFF" + std::string(50000, 'b'), "w", false},
  };
  for (const auto& row : rows) {
    put(original);
    const Gist gist = gistOf(U"d", {GistFile{U"log", FileContent::open(path_)}});
    // The order matters: this line measures the original, the next one changes the file, and drain
    // then reads the changed bytes.
    GistBody body(gist);
    put(row.replacement, row.mode);
    try {
      const std::string sent = drain(body, 16384);
      // Reaching this line for a row with sent = false means a change went unnoticed.
      EXPECT_TRUE(row.sent) << row.what;
      // The grown file must give the same body, without "more lines", because reading stops at the
      // measured 150001 bytes.
      EXPECT_EQ(sent, R"({"description":"d","public":true,"files":{"log":{"content":")" +
                          std::string(100000, 'a') + "\\n" + std::string(50000, 'b') + "\"}}}")
          << row.what;
    } catch (const IOFailure& f) {
      EXPECT_FALSE(row.sent) << row.what;
      EXPECT_EQ(std::string(f.what()), path_ + ": the file changed while it was being uploaded")
          << row.what;
    }
  }
}

TEST(GistFromJSON, TakesHtmlUrlAndNothingElse) {
  const struct {
    const char* answer;
    bool success;
    // Holds the address when success is true and the error message otherwise. Both are kept as
    // characters, so the expected address can be compared with gistURL directly.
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
    // Stops the test on a mismatch, because the lines below take value() or error() according to
    // row.success.
    ASSERT_EQ(result.isSuccess(), row.success) << row.answer << ": " << result.error();
    if (row.success) {
      const Gist& g = result.value();
      EXPECT_EQ(g.gistURL, row.urlOrMessage) << row.answer;
      EXPECT_EQ(g.gistDescription, U"");
      EXPECT_TRUE(g.gistPublic);
      EXPECT_TRUE(g.gistFiles.empty());
    } else {
      // The message is UTF-8 bytes and is decoded to match the table's characters.
      EXPECT_EQ(decodeUtf8Strict(result.error()), row.urlOrMessage) << row.answer;
    }
  }
}

TEST(GistFromJSON, InvalidUtf8InTheAddressEndsTheRun) {
  // Unlike the rows above, this does not end in an unsuccessful JSONResult: the Failure passes
  // through decodeJSON to the caller.
  EXPECT_THROW(decodeJSON(gistFromJSON, "{\"html_url\":\"a\xFF\"}"), Failure);
  // Members it does not take are never decoded.
  const JSONResult<Gist> ignored = decodeJSON(gistFromJSON, "{\"x\":\"\xFF\",\"html_url\":\"u\"}");
  // The FF in "x" does no harm because gistFromJSON takes the text of "html_url" alone.
  ASSERT_TRUE(ignored.isSuccess()) << ignored.error();
  EXPECT_EQ(ignored.value().gistURL, U"u");
}

}  // namespace
}  // namespace pelko
