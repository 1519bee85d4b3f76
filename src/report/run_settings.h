#pragma once
// Run-wide settings, written once by the road before any handler is installed or the
// engine is called, and only read afterwards (from any thread).

#include <string>

namespace zelvatrin {

struct RunSettings {
  bool quietMode = false;
  std::string progressFilePath;
  std::string cancelFilePath;
};

/// The process's settings; publish them once with publishRunSettings.
const RunSettings& runSettings();
void publishRunSettings(RunSettings settings);

}  // namespace zelvatrin
