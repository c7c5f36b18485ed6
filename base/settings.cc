/*
 * Puts the environment's value and the default through the same check and trimming.
 */
#include "base/settings.h"

#include <cstdlib>

#include "base/failure.h"

namespace pelko {

std::string baseUrlSetting(const char* variable, const char* defaultValue) {
  const char* set = std::getenv(variable);
  std::string url = set && *set ? set : defaultValue;
  const bool http = url.rfind("http://", 0) == 0 && url.size() > 7;
  const bool https = url.rfind("https://", 0) == 0 && url.size() > 8;
  if (!http && !https) {
    throw Failure(std::string(variable) + " must be an http:// or https:// URL, not \"" + url +
                  "\"");
  }
  if (url.back() == '/') url.pop_back();
  return url;
}

}  // namespace pelko
