#pragma once
// The companion's command line: a folder, what to do with its bursts, and the zelvatrin
// options handed on to each merge.

#include <cstddef>
#include <string>
#include <vector>

namespace zelvatrin::bursts {

struct BurstsOptions {
  bool help = false;
  bool recursive = false;
  bool json = false;
  bool quiet = false;
  std::string folder;
  std::string listsFolder;   // --lists; "" when not asked for
  std::string mergeFolder;   // --merge; "" when not asked for
  std::string planFolder;    // --plan; "" when not asked for
  std::string outFolder;     // --out, with --plan; "" for <plan>/merged
  unsigned cpusPerJob = 2;   // --cpus, with --plan
  std::string runJobFolder;  // --run-job <plan> <number>
  std::size_t runJobNumber = 0;
  std::string reportFolder;              // --report <plan>
  std::string extension = "nefx";        // of each merged output
  std::vector<std::string> passThrough;  // zelvatrin options, in the order given
};

/// Parses the arguments after argument 0; false with `error` set on a bad command line.
bool parseBurstsOptions(const std::vector<std::string>& arguments, BurstsOptions& options,
                        std::string& error);

/// The usage text, naming the program as `programName`.
std::string burstsUsage(const std::string& programName);

}  // namespace zelvatrin::bursts
