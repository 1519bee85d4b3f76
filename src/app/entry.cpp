#include "app/entry.h"

#include <string>
#include <vector>

#include "app/options.h"
#include "app/outcomes.h"
#include "app/road.h"
#include "app/self_check.h"
#include "platform/args.h"
#include "platform/console.h"

namespace zelvatrin {

namespace {

std::string programName(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) return "zelvatrin";
  return arguments.front();
}

}  // namespace

int runProgram(int argc, char** argv) {
  setConsoleUtf8();
  const std::vector<std::string> arguments = getUtf8Arguments(argc, argv);
  const std::string name = programName(arguments);

  // Parsing stops at the first bad argument, so the status file is only known (and
  // written) when it was named before that argument.
  CommandLineOptions options;
  std::string error;
  if (!parseCommandLine(arguments, options, error)) {
    return finishRun(outcomeBadCommandLine(error, usageText(name)), options.statusFile);
  }
  if (options.help) return finishRun(outcomeUsageShown(usageText(name)), options.statusFile);
  if (options.check) return runSelfCheck();
  return runVerificationRoad(options);
}

}  // namespace zelvatrin
