// Decodes any input as a configuration file: the reader and the decoder must
// give an outcome (a Config, an Error, or the Failure for a string that is not
// UTF-8) without crashing, and a decoded Config must survive being written and
// read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "command/config.h"
#include "command/json_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<pelko::JSONResult<pelko::Config>> result;
  try {
    result = pelko::decodeJSON(pelko::configFromJSON, input);
  } catch (const pelko::Failure&) {
    return 0;  // a string the decoder takes is not UTF-8
  }
  if (!result->isSuccess()) {
    if (result->error().empty()) std::abort();
    return 0;
  }
  const std::string text = pelko::json::write(pelko::configToJSON(result->value()));
  pelko::JSONResult<pelko::Config> again = pelko::decodeJSON(pelko::configFromJSON, text);
  if (!again.isSuccess() || !(again.value() == result->value())) std::abort();
  return 0;
}
