#include "command/json_result.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "command/config.h"

namespace pelko {
namespace {

// A decoder that takes no string: the value read, written back compactly.
std::string echo(const json::Value& value) { return json::write(value); }

enum class Decoder { Echo, Config };

// "ok <what was decoded>", "error <message>", "fatal <message>" (a Failure
// raised while decoding) or "io-fatal <message>" (an IOFailure, never wanted).
std::string outcome(Decoder decoder, std::string_view input) {
  try {
    if (decoder == Decoder::Echo) {
      JSONResult<std::string> r = decodeJSON(echo, input);
      return r.isSuccess() ? "ok " + r.value() : "error " + r.error();
    }
    JSONResult<Config> r = decodeJSON(configFromJSON, input);
    return r.isSuccess() ? "ok " + json::write(configToJSON(r.value())) : "error " + r.error();
  } catch (const IOFailure& e) {
    return std::string("io-fatal ") + e.what();
  } catch (const Failure& e) {
    return std::string("fatal ") + e.what();
  }
}

constexpr const char* kShort = "error JSON is too short";
constexpr const char* kSatisfy = "error Failed reading: satisfy";
constexpr const char* kWith = "error Failed reading: satisfyWith";

TEST(DecodeJSON, Table) {
  using enum Decoder;
  struct Row {
    Decoder decoder;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      // The bytes end while the reader needs more.
      {Echo, "", kShort},
      {Echo, " \t\n\v\f\r  \r\n", kShort},
      {Echo, "{", kShort},
      {Echo, "[", kShort},
      {Echo, " \n [ ", kShort},
      {Echo, R"({"a":"b")", kShort},  // last member complete, no closing brace
      {Echo, R"({"a":"b )", kShort},  // inside a string value
      {Echo, R"({"a)", kShort},       // inside a member name
      {Echo, R"({"a")", kShort},
      {Echo, R"({"a":)", kShort},  // after a colon
      {Echo, R"({"a":1,)", kShort},
      {Echo, "[1", kShort},  // inside a number
      {Echo, "[-", kShort},
      {Echo, "[1.", kShort},
      {Echo, "[1e+", kShort},
      {Echo, "[1,", kShort},  // after a comma
      {Echo, "[1 ", kShort},  // before the closing bracket
      {Echo, "[[[{\"a\":[", kShort},
      {Echo, R"(["\)", kShort},  // inside an escape
      {Echo, R"(["\u00)", kShort},
      // The literal rule: the rest of true, false, null is asked for whole.
      {Echo, "[t]", kShort},
      {Echo, "[tr]", kShort},
      {Echo, "[n]", kShort},
      {Echo, "[fal]", kShort},
      {Echo, "[tx", kShort},  // the end comes before the comparison
      {Echo, "[tru]", kWith},
      {Echo, "[fals]", kWith},
      {Echo, "[nul]", kWith},
      {Echo, "[trux", kWith},
      {Echo, "[truex]", kWith},
      {Echo, "[t]]]", kWith},
      // The first byte after white space is not "{" or "[".
      {Echo, "1", kSatisfy},
      {Echo, "-1", kSatisfy},
      {Echo, R"("a")", kSatisfy},
      {Echo, "true", kSatisfy},
      {Echo, "false", kSatisfy},
      {Echo, "null", kSatisfy},
      {Echo, "\xEF\xBB\xBF{}", kSatisfy},  // a byte-order mark
      {Echo, "  x{}", kSatisfy},
      {Echo, "}", kSatisfy},
      {Echo, std::string("\0{}", 3), kSatisfy},
      // A fault inside the top-level value, found before the end.
      {Echo, R"({"a" 1})", kWith},  // no colon
      {Echo, "[1,]", kWith},        // a comma after the last element
      {Echo, "[1 2]", kWith},       // a blank instead of a comma
      {Echo, "[1 2", kWith},        // the fault comes before the end
      {Echo, "{]", kWith},          // closed by the wrong bracket
      {Echo, R"({"a":1])", kWith},
      {Echo, "[1}", kWith},
      {Echo, "{1:2}", kWith},  // a member name that is not a string
      {Echo, "{,}", kWith},
      {Echo, "[,1]", kWith},
      {Echo, "[1,,2]", kWith},
      {Echo, R"({"a":1,})", kWith},
      {Echo, "[01]", kWith},
      {Echo, "[-a]", kWith},
      {Echo, "[1.e3]", kWith},
      {Echo, "[.5]", kWith},
      {Echo, "[+1]", kWith},
      {Echo, "[x]", kWith},
      {Echo, R"(["\q"])", kWith},  // a bad escape
      {Echo, R"(["\u12g4"])", kWith},
      {Echo, "[\"a\x01\"]", kWith},  // a raw control byte in a string
      {Echo, "[[1,]]", kWith},       // a fault deep inside
      {Echo, R"({"a":{"b" 1}})", kWith},
      {Echo, R"(["a" "b"])", kWith},
      {Echo, "[\xC3\xA9]", kWith},  // a byte outside strings
      // Well-formed: white space 9-13 and 32 anywhere, bytes after it ignored.
      {Echo, "{}", "ok {}"},
      {Echo, "[]", "ok []"},
      {Echo, "\v\f{}", "ok {}"},
      {Echo, "\t\n\v\f\r {\t\"a\"\v:\f[ 1 ,true,\rfalse , null,\"x\" ] }",
       R"(ok {"a":[1,true,false,null,"x"]})"},
      {Echo, "{}  \n", "ok {}"},
      {Echo, "{}{\"a\":1}", "ok {}"},
      {Echo, "{}letters", "ok {}"},
      {Echo, "{}]", "ok {}"},
      {Echo, "[1]]", "ok [1]"},
      {Echo, "{}\xFF\xFE\xC3", "ok {}"},
      {Echo, "[1] [", "ok [1]"},
      {Echo, "[0,-0,1.5,-2e10,3E+2,4e-1,10]", "ok [0,-0,1.5,-2e10,3E+2,4e-1,10]"},
      {Echo, R"({"a":1,"a":2})", R"(ok {"a":1,"a":2})"},  // kept for find(), which takes the last
      // Escapes resolved into bytes (shown again through the writer's escapes).
      {Echo, R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\u0000"])",
       "ok [\"\\\"\\\\/\\u0008\\u000c\\n\\r\\tA\xC3\xA9\xE2\x82\xAC\\u0000\"]"},
      {Echo, R"(["\ud83d\ude00"])", "ok [\"\xF0\x9F\x98\x80\"]"},  // a surrogate pair
      {Echo, R"(["\ud800"])", "ok [\"\xEF\xBF\xBD\"]"},            // lone surrogates: U+FFFD
      {Echo, R"(["\udc00x"])", "ok [\"\xEF\xBF\xBDx\"]"},
      {Echo, R"(["\ud800\u0041"])",
       "ok [\"\xEF\xBF\xBD"
       "A\"]"},
      {Echo, R"(["\ud800\ud800\udc00"])", "ok [\"\xEF\xBF\xBD\xF0\x90\x80\x80\"]"},
      {Echo, R"(["\ud800\n"])", "ok [\"\xEF\xBF\xBD\\n\"]"},
      // The reader keeps string bytes as they are; a decoder that takes none never checks them.
      {Echo, "[\"\xFF\",{\"\xFE\":\"\xC3\"}]", "ok [\"\xFF\",{\"\xFE\":\"\xC3\"}]"},
      // The decoder refuses the value.
      {Config, "[]", "error mzero"},
      {Config, R"([{"github_user":"x"}])", "error mzero"},
      {Config, R"({"github_user":5})", "error when expecting a String, encountered Number instead"},
      // Of repeated members the last counts, even over one of the wrong kind.
      {Config, R"({"github_user":"x","github_user":"y"})", R"(ok {"github_user":"y"})"},
      {Config, R"({"github_user":1,"github_user":"y"})", R"(ok {"github_user":"y"})"},
      {Config, R"({"github_user":"y","github_user":null})", "ok {}"},
      // Strings are decoded as UTF-8 only when the decoder takes them.
      {Config, "{\"other\":\"\xFF\"}", "ok {}"},
      {Config, "{\"other\":[\"\xFF\",{\"\xFE\":\"\xC3\"}]}", "ok {}"},
      {Config, "[\"\xFF\"]", "error mzero"},
      {Config, "{\"github_user\":\"\xFF\"}",
       "fatal Cannot decode byte '\\xff': not a valid UTF-8 stream"},
      {Config, "{\"github_user\":\"a\\u0000\xC3\xA9\"}",
       "ok {\"github_user\":\"a\\u0000\xC3\xA9\"}"},
      {Config, "{\"ignored \xC3\":1}",  // every member name of an object looked into
       "fatal Cannot decode byte '\\xc3': not a valid UTF-8 stream"},
      {Config, "{\"twitter_credential\":[[\"n\",\"\xE2\x82x\"]]}",
       "fatal Cannot decode byte '\\x78': not a valid UTF-8 stream"},
      {Config, "{\"github_user\":\"\xFF\",\"github_password\":1}",  // met first, in member order
       "fatal Cannot decode byte '\\xff': not a valid UTF-8 stream"},
      {Config, "{\"github_password\":1,\"github_user\":\"\xFF\"}",
       "fatal Cannot decode byte '\\xff': not a valid UTF-8 stream"},
      {Config, "{\"github_user\":\"x\",\"github_password\":1,\"twitter_access_token\":\"\xFF\"}",
       "error when expecting a String, encountered Number instead"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(outcome(r.decoder, r.input), r.expected) << "input: " << r.input;
  }
}

// Nesting costs heap, not stack: no depth limit, the outcomes stay the reader's.
TEST(DecodeJSON, MillionDeepNesting) {
  const size_t depth = 1000000;
  const std::string open(depth, '[');
  const std::string close(depth, ']');
  EXPECT_EQ(outcome(Decoder::Config, open + close), "error mzero");
  EXPECT_EQ(outcome(Decoder::Config, open + "1" + close.substr(1)), kShort);

  // Objects a hundred thousand deep, of which the decoder looks into the outermost.
  std::string objects;
  for (size_t i = 0; i < depth / 10; ++i) objects += "{\"a\":";
  objects += "null" + std::string(depth / 10, '}');
  EXPECT_EQ(outcome(Decoder::Config, objects), "ok {}");
}

TEST(DecodeJSON, KindMismatchNamesEveryKind) {
  struct Row {
    std::string input;
    const char* kind;
  };
  const Row rows[] = {{"[{}]", "Object"}, {"[[]]", "Array"},     {"[\"\"]", "String"},
                      {"[1]", "Number"},  {"[true]", "Boolean"}, {"[null]", "Null"}};
  for (const Row& r : rows) {
    const json::ReadResult read = json::read(r.input);
    ASSERT_EQ(read.outcome, json::ReadResult::Outcome::Ok) << r.input;
    EXPECT_EQ(kindMismatch("X", read.value.items.at(0)).what(),
              std::string("when expecting a X, encountered ") + r.kind + " instead");
  }
}

}  // namespace
}  // namespace pelko
