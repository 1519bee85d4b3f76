/*
 * Keeps the run settings in one function-local static that runSettings reads and
 * publishRunSettings replaces by move.
 */
#include "report/run_settings.h"

#include <utility>

namespace zelvatrin {
namespace {
RunSettings& settingsStore() {
  static RunSettings settings;
  return settings;
}
}  // namespace

const RunSettings& runSettings() { return settingsStore(); }

void publishRunSettings(RunSettings settings) { settingsStore() = std::move(settings); }

}  // namespace zelvatrin
