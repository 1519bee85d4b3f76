#pragma once
// Test fixture: a 16- or 32-shot generator burst sampled in memory and summed the way the
// engine's job sums it, without files or a decoder: placed by shot number, light evened
// out against the first frame to arrive, motion found as the frames are summed and filled
// from the first frame.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/light/frame_gains.h"
#include "openengine/merge/motion/motion_mask.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine::testing {

/// The raw white level of the held bursts.
inline constexpr std::uint32_t kHeldClipLevel = 15892;

struct HeldDoubled {
  DoubledImage image;
  FrameGains gains;
  MotionMask motion;               // over blocks of 2 x 2 cells of the sum buffer
  std::vector<double> rowSpreads;  // per shot, the row gains' spread (0: rows untouched)
  std::string error;               // why the frames could not be merged; "" when merged
};

/// What the held merge does besides summing.
struct HeldSteps {
  bool evenLight = true;
  bool findMotion = true;
};

/// The frames of `options` arriving in `arrival` order (shot indexes; the engine's is
/// doubledSummingOrder), merged.
HeldDoubled mergeHeldDoubled(const burstgen::BurstOptions& options,
                             const std::vector<std::size_t>& arrival, HeldSteps steps = {});

/// PSNR of a held merge against the doubled truth of the first frame, over the output
/// pixels (8 from each border left out) whose scene point (row, col in sensor pixels)
/// `inside` accepts; all of them when it is empty.
double psnrAgainstFirstFrame(const burstgen::BurstOptions& options, const DoubledImage& image,
                             const std::function<bool(double, double)>& inside = {});

}  // namespace zelvatrin::openengine::testing
