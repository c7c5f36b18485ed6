// An OAuth 1.0 credential: an ordered list of (name, value) pairs of bytes.
// Names need not be distinct; the list may be empty.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

struct Credential {
  std::vector<std::pair<std::string, std::string>> unCredential;
  bool operator==(const Credential&) const = default;
};

}  // namespace pelko
