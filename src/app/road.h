#pragma once

#include "app/options.h"

namespace zelvatrin {

/// Runs the verification and merge road of one run and returns its exit code: settings,
/// prm.bin (merge only), inputs, count, pre-flight validation, then verify or merge.
int runVerificationRoad(const CommandLineOptions& options);

}  // namespace zelvatrin
