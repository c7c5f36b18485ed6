#include "base/settings.h"

#include <cstdlib>

namespace pelko {

std::optional<std::string> settingValue(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

Failure unusableSetting(std::string_view variable, std::string_view what, std::string_view value) {
  return Failure(std::string(variable) + " must be " + std::string(what) + ", not \"" +
                 std::string(value) + "\"");
}

Url baseUrlSetting(const char* variable, const char* defaultValue) {
  const std::string given = settingValue(variable).value_or(defaultValue);
  std::string_view base = given;
  if (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  std::optional<Url> url = parseUrl(base);
  if (!url) throw unusableSetting(variable, "an http:// or https:// URL", given);
  // An endpoint is the base followed by its path, which a query or a fragment
  // would swallow; user information would go out as credentials of its own.
  if (url->userInfo || base.find_first_of("?#") != std::string_view::npos) {
    throw unusableSetting(
        variable, "an http:// or https:// URL without user information, query or fragment", given);
  }
  return *std::move(url);
}

}  // namespace pelko
