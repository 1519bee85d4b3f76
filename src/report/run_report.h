#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin {

/// The outcome of one run, as the status report carries it. `code` is also the exit code.
struct RunReport {
  std::int32_t code = 0;
  std::string status;                // upper-case token such as "OK" or "USAGE_ERROR"
  std::string summary;               // validation summary, may be empty
  std::vector<std::string> outputs;  // filled only by a successful merge
  std::string message;               // text for the plug-in's user, may span lines
};

}  // namespace zelvatrin
