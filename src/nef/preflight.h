#pragma once
// Checks that a set of input frames can be merged as one pixel-shift sequence.

#include <cstddef>
#include <string>
#include <vector>

#include "nef/frame_inspection.h"

namespace zelvatrin {

/// True with `summary` set and `message` cleared when the frames can be merged; false with the
/// problem text in `message`.
bool validatePixelShiftSequence(const std::vector<std::string>& inputPaths, std::string& summary,
                                std::string& message);

/// The bullet lines for the frames at `positions` (0-based), at most ten plus an overflow line.
std::string formatFrameList(const std::vector<std::string>& inputPaths,
                            const std::vector<NefFrameInfo>& frames,
                            const std::vector<std::size_t>& positions, const std::string& label);

/// The same with a label for each listed frame: `labels[i]` belongs to `positions[i]`.
std::string formatFrameList(const std::vector<std::string>& inputPaths,
                            const std::vector<NefFrameInfo>& frames,
                            const std::vector<std::size_t>& positions,
                            const std::vector<std::string>& labels);

}  // namespace zelvatrin
