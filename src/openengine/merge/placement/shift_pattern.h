#pragma once
// Where the camera put the sensor for each frame of a pixel-shift burst.
//
// Convention: frame pixel (row, col) recorded the scene point (row + dRow, col + dCol),
// in units of one sensor pixel. The 4-shot tour moves one pixel right, down, left, so the
// scene point at an R site is seen as R, G1, B, G2 in frame order. 8 repeats that tour two
// rows lower; 16 runs four tours at the half-pixel phases (0,0), (0,1/2), (1/2,1/2),
// (1/2,0); 32 is 16 followed by 16 two rows lower. The burst generator in tools/ writes
// its frames from this same pattern.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvatrin::openengine {

/// One frame's position, in half-pixel steps so that 16/32-shot phases stay integral.
struct FrameShift {
  std::int32_t dRowHalf = 0;
  std::int32_t dColHalf = 0;
};

/// The four frames of one full-pixel tour, relative to the tour's start.
inline constexpr std::array<FrameShift, 4> kTourShifts{{{0, 0}, {0, 2}, {2, 2}, {2, 0}}};

/// Start of each tour of a 16-shot burst (half-pixel phases).
inline constexpr std::array<FrameShift, 4> kSixteenTourPhases{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};

/// How far the second half of an 8- or 32-shot burst lies below the first (two rows).
inline constexpr FrameShift kSecondSetOffset{4, 0};

/// The shift of frame `index` (0-based) of a burst of `shotCount` frames (4, 8, 16 or 32).
constexpr FrameShift frameShift(std::size_t shotCount, std::size_t index) {
  const FrameShift inTour = kTourShifts[index % 4];
  const std::size_t setSize = shotCount >= 16 ? 16 : 4;
  const std::size_t inSet = index % setSize;
  FrameShift shift = inTour;
  if (shotCount >= 16) {
    const FrameShift phase = kSixteenTourPhases[inSet / 4];
    shift.dRowHalf += phase.dRowHalf;
    shift.dColHalf += phase.dColHalf;
  }
  if (index >= setSize) {
    shift.dRowHalf += kSecondSetOffset.dRowHalf;
    shift.dColHalf += kSecondSetOffset.dColHalf;
  }
  return shift;
}

}  // namespace zelvatrin::openengine
