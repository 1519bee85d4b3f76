#pragma once
// The sensor offsets the generator gives each frame of a burst, in half pixels as
// (row, column) of the scene seen by the frame's pixel (0, 0): the engine's shift pattern
// (openengine/merge/placement/shift_pattern.h), written out per frame. The merge estimates every
// frame's shift from the data and uses the pattern only as a prior; here it is the
// generator's ground truth.

#include <cstddef>
#include <vector>

#include "openengine/merge/placement/shift_pattern.h"

namespace zelvatrin::burstgen {

/// One frame's scene offset in half sensor pixels.
struct HalfPixelOffset {
  int row = 0;
  int col = 0;
};

/// The offsets of a `shots`-frame burst (4, 8, 16 or 32) in shot order; empty otherwise.
inline std::vector<HalfPixelOffset> shiftTable(int shots) {
  if (shots != 4 && shots != 8 && shots != 16 && shots != 32) return {};
  std::vector<HalfPixelOffset> table;
  for (std::size_t i = 0; i < static_cast<std::size_t>(shots); ++i) {
    const auto shift = openengine::frameShift(static_cast<std::size_t>(shots), i);
    table.push_back({shift.dRowHalf, shift.dColHalf});
  }
  return table;
}

/// The largest offset of any table, in half pixels: 2 rows lower plus a tour and a phase.
inline constexpr int kMaxOffsetHalfPixels = 7;

}  // namespace zelvatrin::burstgen
