#include "command/params.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/console.h"

namespace pelko {

const CommandLineMode paramsMode =
    record("Pelko.Command.Params", "Params",
           {
               field("user", FieldKind::OptionalText).valueName("USER").helpText("Github username"),
               field("message", FieldKind::Text).positional(0).valueName("MESSAGE"),
               field("files", FieldKind::TextList).remaining().valueName("FILES"),
           })
        .programName("pelko")
        .summaryLine("pelko version 0.0");

std::variant<Params, CommandLineExit> readCommandLine(const std::vector<std::string>& args) {
  auto outcome = readArguments(paramsMode, args);
  if (auto* exit = std::get_if<CommandLineExit>(&outcome)) return *exit;
  auto& values = std::get<std::vector<FieldValue>>(outcome);
  // In the order of paramsMode's fields.
  return Params{std::get<std::optional<Text>>(values[0]), std::get<Text>(values[1]),
                std::get<std::vector<Text>>(values[2])};
}

Params parseCommandLine(const std::vector<std::string>& args) {
  auto outcome = readCommandLine(args);
  if (auto* params = std::get_if<Params>(&outcome)) return *params;
  const CommandLineExit& exit = std::get<CommandLineExit>(outcome);
  // Nothing has been written before: the text goes out whole, as the run's
  // last output. A closed pipe ends the run quietly (status 0, as for help and
  // version); any other failure to write it is reported like any other I/O
  // failure.
  if (!exit.out.empty()) {
    writeOut(exit.out);
    finishOut();
  }
  // A failure is one line that may quote an argument, such as a file name that
  // a glob made and that looks like a flag: shown without control characters.
  if (!exit.err.empty()) {
    std::string_view line = exit.err;
    if (line.ends_with('\n')) line.remove_suffix(1);
    const std::string shown = terminalSafe(line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
  }
  std::fflush(stderr);
  std::exit(exit.status);
}

}  // namespace pelko
