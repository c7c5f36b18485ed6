#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko::json {
namespace {

TEST(JsonWriter, EscapesInsideStrings) {
  struct Row {
    std::string bytes;
    std::string written;
  };
  const Row rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {"\t", "\\t"},
      {std::string("\0", 1), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x08\x0B\x0C", "\\u0008\\u000b\\u000c"},
      {"\x1F", "\\u001f"},
      {" /\x7F", " /\x7F"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const Row& r : rows) {
    // The leading x shows that the text is appended and earlier content stays.
    std::string out = "x";
    appendEscaped(out, r.bytes);
    EXPECT_EQ(out, "x" + r.written) << r.bytes;
  }
}

TEST(JsonWriter, EscapesAnyByteWhereverItStands) {
  // Long inputs go through a faster path than single bytes; each byte value, at
  // each place in a block and far into a long input, is written as it is when
  // alone.
  for (int b = 0; b < 256; ++b) {
    const std::string alone(1, static_cast<char>(b));
    std::string written;
    appendEscaped(written, alone);
    for (size_t before : {0, 1, 5, 7, 8, 9, 15, 4090, 4095, 4096, 4097}) {
      // The 13 z bytes put the second copy 14 places after the first, so one input tests two
      // positions, such as 4090 and 4104 on either side of the 4096 boundary.
      const std::string pad(before, 'a'), tail(13, 'z');
      std::string out;
      appendEscaped(out, pad + alone + tail + alone);
      ASSERT_EQ(out, pad + written + tail + written) << b << " after " << before;
    }
  }
}

TEST(JsonWriter, EscapesIntoADestinationAsFarAsItHasRoom) {
  // Whatever the room, what is written is the escaped form of the bytes taken,
  // never a cut escape, and the measure is the whole escaped length.
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += static_cast<char>((i * 37) % 256);
  const std::string inputs[] = {std::string(40, 'a'), mixed, std::string(33, '\x01'),
                                "ab\"cd\n" + std::string(20, 'e') + "\x1f"};
  for (const std::string& bytes : inputs) {
    std::string whole;
    appendEscaped(whole, bytes);
    ASSERT_EQ(escapedLength(bytes), whole.size());
    for (size_t room = 0; room <= whole.size() + 1; ++room) {
      std::string dest(room, '#');
      char* p = dest.data();
      const size_t taken = escapeInto(bytes, p, dest.data() + room);
      const size_t wrote = static_cast<size_t>(p - dest.data());
      std::string expected;
      appendEscaped(expected, std::string_view(bytes).substr(0, taken));
      ASSERT_EQ(dest.substr(0, wrote), expected) << room;
      // Stopped only where the next byte's escape did not fit.
      if (taken < bytes.size()) {
        std::string next;
        appendEscaped(next, bytes.substr(taken, 1));
        ASSERT_GT(next.size(), room - wrote) << room;
      }
    }
  }
}

TEST(JsonWriter, CompactTextInMemberOrder) {
  const Value v = Value::object({
      {"b", Value::array({Value::string("s"), Value::number("-1.5e3"), Value::boolean_(true),
                          Value::boolean_(false), Value(), Value::array(), Value::object()})},
      {"a\n", Value::object({{"x", Value::array({Value::array({Value::string("y")})})}})},
  });
  EXPECT_EQ(write(v), R"({"b":["s",-1.5e3,true,false,null,[],{}],"a\n":{"x":[["y"]]}})");
  std::string out = "prefix";
  write(out, Value::array());
  EXPECT_EQ(out, "prefix[]");
}

TEST(JsonValue, FindTakesTheLastOccurrence) {
  const Value v = Value::object(
      {{"a", Value::string("1")}, {"b", Value::string("2")}, {"a", Value::string("3")}});
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->text, "3");
  EXPECT_EQ(v.find("b")->text, "2");
  EXPECT_EQ(v.find("A"), nullptr);
  EXPECT_EQ(Value::array({Value::string("a")}).find("a"), nullptr);
}

// Copying, writing and destroying a value nested a million deep must not run
// out of stack.
TEST(JsonValue, DeepValuesWithoutRecursion) {
  // Must be even: step 0 wraps the core in an object and the last step, 999999, in an array, so
  // the text starts with "[" and each pass of the loops below accounts for two levels.
  const size_t depth = 1000000;
  Value deep = Value::string("core");
  for (size_t i = 0; i < depth; ++i) {
    Value outer = i % 2 ? Value::array() : Value::object();
    if (i % 2) {
      outer.items.push_back(std::move(deep));
    } else {
      outer.members.push_back({"k", std::move(deep)});
    }
    deep = std::move(outer);
  }
  std::string expected;
  for (size_t i = 0; i < depth / 2; ++i) expected += R"([{"k":)";
  expected += R"("core")";
  for (size_t i = 0; i < depth / 2; ++i) expected += "}]";

  Value copy;
  copy = deep;
  EXPECT_EQ(write(copy), expected);
  // The qualifier is needed because the new variable already hides the function of the same name
  // in its own initializer.
  const ReadResult read = json::read(expected);
  ASSERT_EQ(read.outcome, ReadResult::Outcome::Ok);
  EXPECT_EQ(write(read.value), expected);
}

}  // namespace
}  // namespace pelko::json
