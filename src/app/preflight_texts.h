#pragma once
// The words for what the pre-flight check found: the problem texts a refused sequence is
// reported with, and the one-line summary of a sequence that passed.

#include <string>
#include <vector>

#include "nef/preflight.h"

namespace zelvatrin {

/// The problem text for `finding`; "" when its problem is None.
std::string preflightProblemText(const PreflightFinding& finding);

/// The summary of a sequence that passed: its camera, and its raw size and depth where known.
std::string preflightSummaryText(const PreflightFinding& finding);

/// The bullet lines for `frames`, at most ten plus an overflow line; each frame named with
/// `label`, or when that is "", with its model.
std::string frameListText(const std::vector<FlaggedFrame>& frames, const std::string& label);

}  // namespace zelvatrin
