#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin {

/// The parsed command line of one run. Empty path texts count as "not given".
struct CommandLineOptions {
  std::vector<std::string> inputs;
  std::string inputDir;
  std::string inputList;
  std::vector<std::string> outputs;
  std::uint32_t split = 0;  // 0: no split asked for
  std::string software = "NX Studio 1.11";
  std::string progressFile;
  std::string cancelFile;
  std::string statusFile;
  bool caCorrection = true;
  bool force = false;
  bool quiet = false;
  bool check = false;
  bool verifyOnly = false;
  bool noPrecheck = false;
  bool help = false;
};

/// Parses arguments (argument 0 first) into `options`. On failure returns false with
/// `error` set; options taken from earlier arguments keep their values.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLineOptions& options,
                      std::string& error);

/// The usage text for `programName`.
std::string usageText(const std::string& programName);

}  // namespace zelvatrin
