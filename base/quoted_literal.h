// A byte string shown as a double-quoted literal, one character per byte, with
// every byte outside printable ASCII escaped: \a to \r for 7 to 13, \NUL to \US
// for the other control codes, \DEL, and the decimal value for 128 to 255.
// "\&" separates an escape from a following character that would extend it
// (a digit after a decimal escape, "H" after \SO). Used in the messages of
// refused HTTP answers.
#pragma once

#include <string>
#include <string_view>

namespace pelko {

std::string quotedLiteral(std::string_view bytes);

}  // namespace pelko
