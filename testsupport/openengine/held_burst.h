#pragma once
// Test fixture: a generator burst's raw frames held in memory and placed at their
// whole-pixel shifts, ready for the merge steps without files or a decoder.

#include <cstdint>
#include <vector>

#include "openengine/merge/whole/pixel_shift_merge.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine::testing {

struct HeldBurst {
  std::vector<CfaImage> images;
  std::vector<PlacedFrame> placed;
  MergePlanResult plan;
};

/// Samples `scene` for every shot of `options` (noise, flicker and moving object as asked).
HeldBurst holdBurst(const burstgen::BurstOptions& options, const burstgen::Scene& scene);

/// The same over the generator's own scene at the burst's size.
HeldBurst holdBurst(const burstgen::BurstOptions& options);

/// A quick 320 × 240 burst of `shots` frames with the generator's defaults.
burstgen::BurstOptions smallBurst(int shots);

}  // namespace zelvatrin::openengine::testing
