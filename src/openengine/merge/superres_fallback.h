#pragma once
// Where the scene moved during a 16- or 32-shot burst, the doubled merge takes the first
// frame alone: its single-frame demosaic at each output pixel's position (between its
// pixels at the half steps), blended in by the motion mask.

#include "openengine/merge/motion_mask.h"
#include "openengine/merge/pixel_shift_merge.h"
#include "openengine/merge/superres_merge.h"

namespace zelvatrin::openengine {

/// Blends `first`, the frame summed at `shift`, into the finished `image` where `blocks`
/// (a mask over blocks of 2 x 2 cells of the sum buffer, as SuperResMotion gives it) says
/// so, on `threads` threads (0: one per core).
void blendFirstFrame(SuperResImage& image, const MotionMask& blocks, const PlacedFrame& first, FrameShift shift,
                     unsigned threads);

}  // namespace zelvatrin::openengine
