// Placeholder until the command-line parser is built: fails, never pretends.
#include "base/failure.h"
#include "command/params.h"

namespace pelko {
Params parseCommandLine(const std::vector<std::string>&) { throw Failure("the command-line parser is not built yet"); }
}  // namespace pelko
