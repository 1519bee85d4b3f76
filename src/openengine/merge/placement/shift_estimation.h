#pragma once
// Measures where the sensor stood for each frame of a burst, relative to a reference frame,
// on the half-pixel grid of the pixel-shift patterns. Works on a CFA-neutral luminance:
// every 2 × 2 window of an RGGB mosaic holds one R, two G and one B wherever it starts, so
// the sum over the window is comparable between frames shifted by any whole pixel. The
// reference is interpolated to half-pixel positions and the best-matching candidate of a
// ±4-pixel search wins, on the most textured of a few small windows near the centre, so the
// cost stays far below one frame's decoding.

#include <array>
#include <cstdint>
#include <vector>

#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Largest shift searched in each direction, in half pixels (the patterns span 7).
inline constexpr std::int32_t kMaxSearchHalf = 8;

/// One window of the reference frame: its luminance on the half-pixel grid.
struct ReferenceWindow {
  std::uint32_t top = 0;  // window position in frame pixels
  std::uint32_t left = 0;
  std::uint32_t size = 0;   // window side in pixels
  std::uint32_t span = 0;   // side of `luma`: window plus the search margin on each side
  std::vector<float> luma;  // half-pixel-interpolated luminance, span*2 rows of span*2
};

/// What is kept of the reference frame: its three most distinctive windows. A shift counts
/// as measured when at least two windows find it; a single window can be fooled by
/// near-periodic detail.
struct ShiftReference {
  bool usable = false;  // false: the frame is too small to measure against
  std::vector<ReferenceWindow> windows;
};

/// One frame's measured position relative to the reference.
struct ShiftMeasurement {
  bool decided = false;  // false: too little texture to tell the candidates apart
  FrameShift shift;      // half pixels: frame pixel (r, c) saw reference point (r, c) + shift/2
};

/// Prepares `reference` for measuring other frames against it.
ShiftReference makeShiftReference(const CfaImage& reference);

/// Measures `frame` against `reference`; undecided when the reference is unusable or the
/// best candidate is not clearly better than every non-adjacent one.
ShiftMeasurement measureShift(const ShiftReference& reference, const CfaImage& frame);

}  // namespace zelvatrin::openengine
