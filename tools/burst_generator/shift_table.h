#pragma once
// The sensor offsets the generator gives each frame of a burst, in half pixels as
// (row, column) of the scene seen by the frame's pixel (0, 0). 4-shot: a one-pixel tour
// right, down, left; 8-shot: that tour and the same two rows lower; 16-shot: four 4-shot
// tours at half-pixel phases (0,0), (0,½), (½,½), (½,0); 32-shot: the 16 and the 16 two
// rows lower. The merge estimates every frame's shift from the data and uses its own
// table only as a prior; this one is the generator's ground truth.

#include <array>
#include <cstddef>
#include <vector>

namespace zelvatrin::burstgen {

/// One frame's scene offset in half sensor pixels.
struct HalfPixelOffset {
  int row = 0;
  int col = 0;
};

/// The offsets of a `shots`-frame burst (4, 8, 16 or 32) in shot order; empty otherwise.
inline std::vector<HalfPixelOffset> shiftTable(int shots) {
  constexpr std::array<HalfPixelOffset, 4> kTour{{{0, 0}, {0, 2}, {2, 2}, {2, 0}}};
  constexpr std::array<HalfPixelOffset, 4> kPhases{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
  if (shots != 4 && shots != 8 && shots != 16 && shots != 32) return {};
  const int phases = shots >= 16 ? 4 : 1;
  const int rowSets = (shots == 8 || shots == 32) ? 2 : 1;
  std::vector<HalfPixelOffset> table;
  for (int set = 0; set < rowSets; ++set) {
    for (int p = 0; p < phases; ++p) {
      for (const HalfPixelOffset& step : kTour) {
        table.push_back({set * 4 + kPhases[static_cast<std::size_t>(p)].row + step.row,
                         kPhases[static_cast<std::size_t>(p)].col + step.col});
      }
    }
  }
  return table;
}

/// The largest offset of any table, in half pixels: 2 rows lower plus a tour and a phase.
inline constexpr int kMaxOffsetHalfPixels = 7;

}  // namespace zelvatrin::burstgen
