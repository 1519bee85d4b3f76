#pragma once
// A single-frame demosaic of one CFA frame (gradient-corrected bilinear interpolation,
// Malvar, He and Cutler 2004): where the scene moved between frames, the merge takes its
// colours from the reference frame alone instead of mixing instants.

#include <array>
#include <cstdint>

#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Black-subtracted R, G, B of `frame` at sensor position (row, col), in the frame's
/// units. Positions near the border mirror the frame (keeping the CFA phase).
std::array<std::int32_t, 3> demosaicAt(const PlacedFrame& frame, std::int64_t row,
                                       std::int64_t col);

}  // namespace zelvatrin::openengine
