#pragma once
// The samples of a merge that should agree, and how far apart noise alone can put them.
// The noise model is measured per burst from those same samples (shot noise grows with
// the level, read noise sets the floor), so no camera table or ISO is needed.

#include <array>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "openengine/merge/whole/pixel_shift_merge.h"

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

/// Differences of sample pairs that should agree, counted per level, and the noise
/// model they give.
class NoisePairs {
 public:
  NoisePairs();
  /// Counts two samples of one scene point (black subtracted, gains applied).
  void add(std::int32_t a, std::int32_t b);
  /// The model: per level, the spread of the pairs' differences (robust to what motion
  /// there is), on a line that never falls with the level.
  NoiseModel model() const;
  /// Pairs counted so far.
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
  std::vector<std::vector<std::uint32_t>> counts_;  // per level bin, per |difference|
  std::vector<std::uint64_t> totals_;
};

/// The row step for sampling a noise model: every fourth row, or about 256 rows of a
/// tall picture (millions of pairs either way).
std::uint32_t noiseRowStep(std::uint32_t height);

/// One output row's samples that should agree: per channel, the frames that saw that
/// colour at each scene point (which frames depends only on the column's parity).
class RowSamples {
 public:
  RowSamples(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan, std::uint32_t row,
             std::uint32_t clipLevel);

  /// The samples of one channel at one pixel, black subtracted and gains applied.
  static constexpr std::size_t kMaxSamples = 8;
  struct Group {
    std::array<std::int32_t, kMaxSamples> values{};
    std::size_t count = 0;
    bool clipped = false;  // some sample reached the white level: not comparable
  };

  /// Channel c's samples at pixel x.
  Group group(std::uint32_t x, std::size_t c) const;

  /// True when some channel's samples at pixel x differ more than noise explains.
  bool disagree(std::uint32_t x, const NoiseModel& noise) const;

 private:
  struct Source {
    const std::uint16_t* line;  // the frame's row, indexed by output column + offset
    std::int64_t offset;
    std::int32_t black;
    std::int32_t gain;
    std::int64_t width;  // the frame's samples a row
    bool rowsAround;     // the frame has two rows above and below this one
  };
  static std::int32_t scaled(std::uint16_t raw, const Source& s) {
    return static_cast<std::int32_t>((std::int64_t{raw - s.black} * s.gain) >> 14);
  }
  // [column parity][channel]: the frames' sources, in frame order.
  std::array<std::array<std::vector<Source>, 3>, 2> sources_;
  std::uint32_t clipLevel_;
};

/// How far apart, in pixels, two frames' samples of one point may lie before a difference
/// along the scene's slope counts as motion: a tripod that settled, or a sensor step a
/// little short, moves samples along edges without anything having moved.
inline constexpr float kPlacementSlack = 1.0f;

/// Where the scene changes fastest around the frame sample at `sample` (`stride` samples a
/// row), in sample units a pixel, from its own colour's neighbours two pixels away along the
/// row (when `across`) and the column (when `down`): those must lie inside the frame.
float ownColourSlope(const std::uint16_t* sample, std::ptrdiff_t stride, bool across = true,
                     bool down = true);

/// Fewer pairs than this measure no trustworthy model.
inline constexpr std::uint64_t kFewestNoisePairs = 4096;

/// The agreeing samples of every fourth output row (fewer in a tall picture).
NoisePairs agreeingPairs(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                         std::uint32_t clipLevel);

/// Measures the noise model from those pairs.
NoiseModel measureNoise(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                        std::uint32_t clipLevel);

}  // namespace zelvatrin::openengine
