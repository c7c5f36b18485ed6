// Settings read from the environment, and the failure that names one that
// cannot be used. Each is read once per run by the module that uses it; the
// main flow has every one of them read and checked right after the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/url.h"

namespace pelko {

// The value of the environment variable; nullopt when it is unset or empty.
std::optional<std::string> settingValue(const char* variable);

// The failure for a setting that cannot be used:
// "<variable> must be <what>, not "<value>"".
Failure unusableSetting(std::string_view variable, std::string_view what, std::string_view value);

// The base URL held by the environment variable, or the default when it is
// unset or empty; a trailing "/" is dropped. Raises unusableSetting naming the
// variable when the value is not an http:// or https:// URL that parseUrl takes,
// or when it has user information, a query or a fragment.
Url baseUrlSetting(const char* variable, const char* defaultValue);

}  // namespace pelko
