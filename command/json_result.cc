/*
 * Supplies the parts of JSON decoding that need no template: the mismatch text, the UTF-8 checks
 * and the step from bytes to a value or an error.
 */
#include "command/json_result.h"

namespace pelko {

DecodeError kindMismatch(const char* expected, const json::Value& found) {
  return DecodeError(std::string("when expecting a ") + expected + ", encountered " +
                     json::kindName(found.kind) + " instead");
}

void lookInto(const json::Value& object) {
  for (const json::Member& member : object.members) checkUtf8(member.name);
}

Text takeText(const json::Value& string) { return decodeUtf8Strict(string.text); }

std::string takeBytes(const json::Value& string) {
  checkUtf8(string.text);
  return string.text;
}

ReadOutcome readForDecoding(std::string_view bytes) {
  json::ReadResult read = json::read(bytes);
  ReadOutcome outcome;
  // Only Ok sets value; the other outcomes leave it empty, which is how decodeJSON knows to use
  // error instead.
  switch (read.outcome) {
    case json::ReadResult::Outcome::Ok:
      outcome.value = std::move(read.value);
      break;
    case json::ReadResult::Outcome::TooShort:
      outcome.error = kJsonTooShort;
      break;
    case json::ReadResult::Outcome::Malformed:
      outcome.error = std::move(read.message);
      break;
  }
  return outcome;
}

}  // namespace pelko
