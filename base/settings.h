// Settings read from the environment.
#pragma once

#include <string>

namespace pelko {

// The base URL held by the environment variable, or the default when it is
// unset or empty; a trailing "/" is dropped. Raises Failure naming the variable
// when the value is not an http:// or https:// URL.
std::string baseUrlSetting(const char* variable, const char* defaultValue);

}  // namespace pelko
