// Base64 (RFC 4648, section 4): the standard alphabet with "=" padding and no
// line breaks, as HTTP Basic authentication and OAuth signatures use it.
#pragma once

#include <string>
#include <string_view>

namespace pelko {

// The Base64 text of the bytes, of any length the string type can hold.
std::string base64Encode(std::string_view bytes);

}  // namespace pelko
