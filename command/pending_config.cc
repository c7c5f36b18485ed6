// Placeholder until the configuration file is built: fails, never pretends.
#include "base/failure.h"
#include "command/config.h"

namespace pelko {
Config readConfig(const std::string& path) { throw IOFailure(path + ": configuration file support is not built yet"); }
void writeConfig(const Config&, const std::string&) { throw Failure("saving the configuration is not built yet"); }
}  // namespace pelko
