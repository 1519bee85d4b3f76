#pragma once
// Where the scene moved during a 16- or 32-shot burst, the doubled merge takes the first
// frame alone: its single-frame demosaic at each output pixel's position (between its
// pixels at the half steps), blended in by the motion mask.

#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/motion/motion_mask.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Blends `first`, the frame summed at `shift`, into the finished `image` where `blocks`
/// (a mask over blocks of 2 x 2 cells of the sum buffer, as DoubledMotion gives it) says
/// so, in shares of rows on `pool`.
void blendFirstFrame(DoubledImage& image, const MotionMask& blocks, const PlacedFrame& first,
                     FrameShift shift, WorkerPool& pool);

}  // namespace zelvatrin::openengine
