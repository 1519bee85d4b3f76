#pragma once
// Copies of one frame made into the frames of one burst: a frame copied as it is repeats
// its shot, which the pre-flight check and the engine refuse.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::testing {

/// `frameBytes` with `shot` as the shot number of its burst record; unchanged when the frame
/// has no burst record.
std::string withShotNumber(std::string frameBytes, std::uint32_t shot);

/// The frames with shot numbers 1, 2, ... in order (see withShotNumber).
std::vector<std::string> asOneBurst(std::vector<std::string> frames);

}  // namespace zelvatrin::testing
