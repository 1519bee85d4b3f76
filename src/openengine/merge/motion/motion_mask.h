#pragma once
// Where the scene moved between the frames of a burst, averaging them would leave a
// meshed ghost. Samples that should agree (the two greens every scene point gets in a
// 4-shot tour; every colour twice over with an 8-shot's second tour) are compared
// against a noise model measured from those same samples; points that disagree beyond
// it form a smoothed, hole-filled mask, and inside it the merge takes a single-frame
// demosaic of the reference frame (the first), blended smoothly at the mask's edge.

#include <cstdint>
#include <string>
#include <vector>

#include "openengine/merge/whole/pixel_shift_merge.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {

/// Per output pixel, how much of the reference frame's demosaic replaces the merge.
struct MotionMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> weight;  // 0 merge only .. 255 reference frame only; empty: none
  double share = 0;                  // share of the picture found moving (0..1)
};

/// Finds the moving parts of a planned merge; frames[0] is the reference. Samples at or
/// above `clipLevel` (raw white) are not compared. The search runs in shares of rows on `pool`.
MotionMask detectMotion(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                        std::uint32_t clipLevel, WorkerPool& pool);

/// The mask for the points `sortedHits` lists (row-major indexes, ascending) in a picture
/// `width` x `height`: isolated hits dropped, the rest grown, hole-filled and softened.
MotionMask shapeMotion(const std::vector<std::uint32_t>& sortedHits, std::uint32_t width,
                       std::uint32_t height);

/// Blends the reference frame's demosaic into merged rows [firstRow, firstRow + rowCount)
/// (interleaved RGB, as mergeRows writes them) by the mask's weights.
void blendReferenceFrame(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                         const MotionMask& mask, std::uint32_t firstRow, std::uint32_t rowCount,
                         std::uint16_t* rows);

/// The mask as a small binary PGM (at most about 1024 pixels wide; a pixel is white
/// when any pixel it stands for moved), for a developer's look.
std::vector<std::uint8_t> motionMaskPgm(const MotionMask& mask);

}  // namespace zelvatrin::openengine
