#pragma once
// zelvatrin-burstgen's command line: each "--name value" pair onto the burst options, with
// a reason for whatever it refuses.

#include <string>

#include "tools/burst_generator/burst.h"

namespace zelvatrin::burstgen {

/// Applies "--name value" to `options`: "" when done, else what is wrong with it (an
/// unknown name, a value out of range or not a number, an unreadable scene image).
std::string applyBurstOption(BurstOptions& options, const std::string& name,
                             const std::string& value);

}  // namespace zelvatrin::burstgen
