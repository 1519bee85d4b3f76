#pragma once
// Motion in a 16- or 32-shot merge. The frames arrive in a fixed order and are summed at
// once, so each sample is compared, as it is summed, with what earlier frames of the same
// colour put on the same output cell: the second green of each tour (both greens see every
// point of it) and, in a 32-shot burst, every colour again in the second half. Each
// colour's noise model comes from the first frame that meets such samples of it (frame 2,
// whose greens meet frame 0's; in a 32-shot burst frame 16 for red and blue). Samples that
// disagree beyond it mark their block of 2 x 2 cells (a sensor pixel). Once every frame
// is in, marked blocks with company become a smoothed, hole-filled mask, and inside it
// the merge takes the first frame's demosaic at the doubled size.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "openengine/merge/motion/motion_mask.h"
#include "openengine/merge/motion/motion_noise.h"

namespace zelvatrin::openengine {

class DoubledMotion {
 public:
  /// For frames of `width` x `height` pixels summed with DoubledAccumulator (a block for
  /// each pixel of its sum buffer, margin included); samples at or above `clipLevel` (raw
  /// white) are not compared.
  void start(std::uint32_t width, std::uint32_t height, std::uint32_t clipLevel);

  std::uint32_t clipLevel() const { return clipLevel_; }
  bool hasNoiseModel(std::size_t channel) const { return noise_[channel].has_value(); }
  /// Takes channel `channel`'s model from `pairs` when they are enough to measure it
  /// (kFewestNoisePairs); a colour without one is not compared.
  void measureNoise(std::size_t channel, const NoisePairs& pairs);

  /// True when `value` and the mean `priorMean` of `priors` earlier samples of the same
  /// point (black subtracted, gains applied) differ beyond noise. `headroom` is how far
  /// the higher of the two lies below the white level: within noise of it, some samples
  /// clipped, and those that did not are no fair test (nor were they for the model).
  /// `slope` (sample units a pixel, where the scene changes fastest around the point) lets
  /// the frames' placement differ by up to kPlacementSlack pixels: a tripod that settled or
  /// a sensor step a little short moves samples along edges without anything moving.
  bool disagree(std::size_t channel, std::int32_t priorMean, std::int32_t value,
                std::uint32_t priors, std::int32_t headroom, float slope = 0) const {
    // The model's limit is for the difference of two single samples (five standard
    // deviations, squared); this difference's variance is a sample's times 1 + 1/priors.
    const float pairLimit = noise_[channel]->limitAt((value + priorMean) / 2);
    if (static_cast<float>(headroom) * static_cast<float>(headroom) <= 0.5f * pairLimit)
      return false;
    const float d = std::abs(static_cast<float>(value - priorMean)) - kPlacementSlack * slope;
    return d > 0 && d * d > pairLimit * 0.5f * (1.0f + 1.0f / static_cast<float>(priors));
  }

  /// Marks the block of cell (cellRow, cellCol) as moving; threads summing different rows
  /// may mark at once (a word of marks can span two block rows).
  void mark(std::size_t cellRow, std::size_t cellCol) {
    const std::size_t block = (cellRow / 2) * blocksWide_ + cellCol / 2;
    const std::uint64_t bit = std::uint64_t{1} << (block % 64);
    std::atomic_ref<std::uint64_t> word(marks_[block / 64]);
    // A block is often marked again (four cells, many frames): only the first one writes.
    if ((word.load(std::memory_order_relaxed) & bit) == 0)
      word.fetch_or(bit, std::memory_order_relaxed);
  }

  /// The mask over blocks of 2 x 2 cells (blocksWide() x blocksHigh()); with most of the
  /// picture marked, all of it.
  MotionMask mask() const;

  std::uint32_t blocksWide() const { return blocksWide_; }

 private:
  std::uint32_t blocksWide_ = 0, blocksHigh_ = 0;
  std::uint32_t clipLevel_ = 0;
  std::array<std::optional<NoiseModel>, 3> noise_;
  std::vector<std::uint64_t> marks_;
};

}  // namespace zelvatrin::openengine
