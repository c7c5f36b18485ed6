// Decoding JSON into a typed value. decodeJSON reads the bytes with the JSON
// reader and hands the value to a decoder; the outcome is a JSONResult: Success
// with the value, or Error with a message.
//
// A decoder is a function from a json::Value to the wanted type that fails by
// throwing DecodeError; the first failure ends the conversion. Strings are
// decoded as UTF-8 only when a decoder takes them (takeText, takeBytes, the
// member names of an object it looks into); invalid UTF-8 there raises a fatal
// Failure instead of giving an Error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"

namespace pelko {

inline constexpr const char* kJsonTooShort = "JSON is too short";

template <class T>
class JSONResult {
 public:
  static JSONResult Success(T value) { return JSONResult(std::move(value), {}); }
  static JSONResult Error(std::string message) { return JSONResult({}, std::move(message)); }

  bool isSuccess() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  JSONResult(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

// A decoder's refusal; its message becomes the Error text.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

// "when expecting a <expected>, encountered <kind of found> instead"
DecodeError kindMismatch(const char* expected, const json::Value& found);

// Checks that every member name of the object is valid UTF-8 (fatal Failure
// otherwise); a decoder calls it on every object it looks into.
void lookInto(const json::Value& object);

// The string's bytes decoded strictly as UTF-8 (fatal Failure when they are not).
Text takeText(const json::Value& string);

// The string's bytes, once checked as strict UTF-8 like takeText.
std::string takeBytes(const json::Value& string);

// Outcome of reading: a value, or the message of an Error ("JSON is too short"
// or the reader's message alone).
struct ReadOutcome {
  std::optional<json::Value> value;
  std::string error;
};
ReadOutcome readForDecoding(std::string_view bytes);

template <class T>
JSONResult<T> decodeJSON(T (*decoder)(const json::Value&), std::string_view bytes) {
  ReadOutcome read = readForDecoding(bytes);
  if (!read.value) return JSONResult<T>::Error(std::move(read.error));
  try {
    return JSONResult<T>::Success(decoder(*read.value));
  } catch (const DecodeError& e) {
    return JSONResult<T>::Error(e.what());
  }
}

}  // namespace pelko
