// The JSON value model, reader and compact writer.
//
// Strings hold bytes: the reader resolves escapes but does not check UTF-8, so
// that only the strings a decoder actually takes are ever decoded (see
// command/json_result.h). The writer expects UTF-8 in strings and writes it as is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::json {

enum class Kind { Object, Array, String, Number, Boolean, Null };

// "Object", "Array", "String", "Number", "Boolean" or "Null".
const char* kindName(Kind kind);

struct Member;

// One JSON value. Copying and destroying a deeply nested value do not recurse.
struct Value {
  Kind kind = Kind::Null;
  std::string text;             // String: its bytes, escapes resolved; Number: as written
  bool boolean = false;         // Boolean
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object: in text order, repeated names kept

  Value() = default;
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  Value(const Value& other);
  Value& operator=(const Value& other);
  ~Value();

  static Value string(std::string bytes);
  static Value number(std::string text);  // text: a JSON number as written
  static Value boolean_(bool b);
  static Value array(std::vector<Value> items = {});
  static Value object();
  static Value object(std::vector<Member> members);

  // The value of the last member of that name (the one that counts), or null.
  const Value* find(std::string_view name) const;
};

struct Member {
  std::string name;  // bytes, like a string value
  Value value;
};

// The outcome of reading one top-level object or array.
struct ReadResult {
  enum class Outcome { Ok, TooShort, Malformed };
  Outcome outcome = Outcome::Ok;
  Value value;          // when Ok
  std::string message;  // when Malformed: "Failed reading: satisfy" or "...satisfyWith"
};

// Reads the top-level object or array at the start of the bytes (after white
// space: bytes 9-13 and 32); whatever follows it is ignored. TooShort whenever
// the bytes end while more are needed (after the first letter of true, false or
// null the rest of the literal is asked for whole, so "[t]" is too short);
// Malformed with "Failed reading: satisfy" when the first byte is not "{" or
// "[", and "Failed reading: satisfyWith" for any fault inside the value.
// Numbers follow RFC 8259 and are kept as written; a raw byte below 0x20 in a
// string is a fault; a \u escape of a lone surrogate becomes the bytes of
// U+FFFD. Never recurses and sets no depth limit, whatever the nesting.
ReadResult read(std::string_view bytes);

// Compact text: no white space, no final line break. Inside strings: \" \\ \n
// \r \t, other bytes below 0x20 as \u00xx (lower-case hex), every other byte as
// is. Members in their order in the value.
std::string write(const Value& value);
void write(std::string& out, const Value& value);

// The one JSON string escaper: the bytes as the inside of a JSON string (no
// quotation marks), with the escapes above.
void appendEscaped(std::string& out, std::string_view bytes);

// The length of the escaped form of the bytes.
uint64_t escapedLength(std::string_view bytes);

// Writes the escaped form of the bytes from dest on, as far as it fits before
// end (an escape is never cut); advances dest past what was written and
// returns how many bytes of the input were escaped.
size_t escapeInto(std::string_view bytes, char*& dest, char* end);

}  // namespace pelko::json
