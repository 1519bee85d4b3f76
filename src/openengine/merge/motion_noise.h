#pragma once
// The samples of a merge that should agree, and how far apart noise alone can put them.
// The noise model is measured per burst from those same samples (shot noise grows with
// the level, read noise sets the floor), so no camera table or ISO is needed.

#include <array>
#include <cstdint>
#include <vector>

#include "openengine/merge/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Per level (black-subtracted, gains applied): the largest squared difference of two
/// samples that noise still explains (five standard deviations of the difference).
class NoiseModel {
 public:
  static constexpr int kLevelShift = 2;  // table step: four units of level
  explicit NoiseModel(std::vector<float> limits) : limits_(std::move(limits)) {}
  float limitAt(std::int32_t level) const {
    const auto i = static_cast<std::size_t>(std::max(level, 0) >> kLevelShift);
    return limits_[std::min(i, limits_.size() - 1)];
  }

 private:
  std::vector<float> limits_;
};

/// One output row's samples, frame by frame, black subtracted and gains applied.
class RowSamples {
 public:
  RowSamples(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan, std::uint32_t row,
             std::uint32_t clipLevel);

  /// The samples of pixel x: per channel up to kMaxSamples values and whether any of
  /// them is clipped.
  static constexpr std::size_t kMaxSamples = 8;
  struct Point {
    std::array<std::array<std::int32_t, kMaxSamples>, 3> values{};
    std::array<std::size_t, 3> count{};
    std::array<bool, 3> clipped{};
  };
  Point at(std::uint32_t x) const;

  /// True when some channel's samples at pixel x differ more than noise explains.
  bool disagree(std::uint32_t x, const NoiseModel& noise) const;

 private:
  struct Source {
    const std::uint16_t* line;
    std::int64_t firstCol;
    std::int64_t sensorRow;
    const PlacedFrame* frame;
  };
  std::vector<Source> sources_;
  std::uint32_t clipLevel_;
};

/// Measures the noise model from the agreeing samples of every fourth output row.
NoiseModel measureNoise(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                        std::uint32_t clipLevel);

}  // namespace zelvatrin::openengine
