#include "openengine/merge/light/frame_gains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "openengine/common/median.h"
#include "openengine/merge/light/reference_values.h"

namespace zelvatrin::openengine {
namespace {

// Gains closer to 1 than this change no stored value by more than a unit or so: skipped.
constexpr double kEvenTolerance = 0.002;
constexpr double kNotableTolerance = 0.005;
// Blocks of kBlock x kBlock scene points are compared, spread evenly over the picture,
// about kBlocksWanted of them: the median of that many ratios is precise to far below
// the tolerance, and a full-size frame need not be read whole.
constexpr std::uint32_t kBlock = 4;
constexpr double kBlocksWanted = 40000;
// A block counts when each frame's samples of the channel in it lie within this share
// of their mean: flat enough that a one-pixel shift changes nothing.
constexpr double kFlatSpread = 0.08;
// In a noisy burst hardly any block is that flat: there a block counts when its spread
// lies within this many standard deviations of the noise (measured from the burst).
constexpr double kNoiseSpread = 4.0;
// Fewer usable blocks than this leave the gain at 1.
constexpr std::size_t kFewestBlocks = 50;

// A channel's samples of one frame in one block, and the reference frame's values of
// that channel interpolated at the same scene points.
struct BlockPair {
  std::array<std::int64_t, 3> frameSum{}, referenceSum{};
  std::array<std::int32_t, 3> frameLow{}, frameHigh{}, referenceLow{}, referenceHigh{};
  std::array<std::uint32_t, 3> count{};
  void add(std::size_t c, std::int32_t v, std::int32_t r) {
    const bool first = count[c]++ == 0;
    frameLow[c] = first ? v : std::min(frameLow[c], v),
    frameHigh[c] = first ? v : std::max(frameHigh[c], v);
    referenceLow[c] = first ? r : std::min(referenceLow[c], r);
    referenceHigh[c] = first ? r : std::max(referenceHigh[c], r);
    frameSum[c] += v, referenceSum[c] += r;
  }
  // Flat in both frames and well lit, but not near clipping.
  bool usable(std::size_t c, double lowLevel, double highLevel, const NoiseModel* noise) const {
    if (count[c] == 0 || frameSum[c] <= 0 || referenceSum[c] <= 0) return false;
    const double frameMean = static_cast<double>(frameSum[c]) / count[c];
    const double referenceMean = static_cast<double>(referenceSum[c]) / count[c];
    return std::min(frameMean, referenceMean) >= lowLevel &&
           std::max(frameHigh[c], referenceHigh[c]) <= highLevel &&
           frameHigh[c] - frameLow[c] <= allowedSpread(frameMean, noise) &&
           referenceHigh[c] - referenceLow[c] <= allowedSpread(referenceMean, noise);
  }
  static double allowedSpread(double mean, const NoiseModel* noise) {
    const double flat = kFlatSpread * mean;
    if (noise == nullptr) return flat;
    // The model's limit is (5 sigma)² of a difference of two samples: 50 variances.
    const double sigma = std::sqrt(noise->limitAt(static_cast<std::int32_t>(mean)) / 50.0);
    return std::max(flat, kNoiseSpread * sigma);
  }
  double ratio(std::size_t c) const {
    return static_cast<double>(referenceSum[c]) / static_cast<double>(frameSum[c]);
  }
};

// The block of frame `f` whose first scene point is output (y, x), against the reference.
BlockPair blockOf(const PlacedFrame& reference, const PlacedFrame& f, const MergeGeometry& g,
                  std::uint32_t y, std::uint32_t x, const HalfPixelStep& half) {
  BlockPair pair;
  for (std::uint32_t dy = 0; dy < kBlock; ++dy)
    for (std::uint32_t dx = 0; dx < kBlock; ++dx) {
      const std::int64_t row = g.originRow + std::int64_t{y + dy},
                         col = g.originCol + std::int64_t{x + dx};
      const Sample s = sampleAt(f, row, col);
      pair.add(s.channel, s.value, referenceBetween(reference, row, col, s.channel, half));
    }
  return pair;
}

}  // namespace

FrameGains measureFrameGains(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                             std::uint32_t clipLevel, HalfPixelStep half,
                             std::optional<NoiseModel>* burstNoise) {
  FrameGains gains(frames.size(), {1.0, 1.0, 1.0});
  if (frames.size() < 2 || !plan.ok) return gains;
  const auto& g = plan.geometry;
  const std::uint16_t black = *std::max_element(frames[0].black.begin(), frames[0].black.end());
  const double range = clipLevel > black ? clipLevel - black : 1;
  // Near black the noise dominates; near clipping a brighter frame's values are cut off.
  const double lowLevel = range / 64.0, highLevel = range * 0.9;
  const auto collect = [&](const NoiseModel* noise) {
    std::vector<std::array<std::vector<double>, 3>> ratios(frames.size());
    // One block's margin all round keeps the reference's neighbours inside its frame.
    const double blocks = (g.width / kBlock) * static_cast<double>(g.height / kBlock);
    const std::uint32_t step =
        kBlock * std::max(1u, static_cast<std::uint32_t>(std::sqrt(blocks / kBlocksWanted)));
    for (std::uint32_t y = kBlock; y + 2 * kBlock <= g.height; y += step)
      for (std::uint32_t x = kBlock; x + 2 * kBlock <= g.width; x += step)
        for (std::size_t f = 1; f < frames.size(); ++f) {
          const BlockPair pair = blockOf(frames[0], frames[f], g, y, x, half);
          for (std::size_t c = 0; c < 3; ++c)
            if (pair.usable(c, lowLevel, highLevel, noise)) ratios[f][c].push_back(pair.ratio(c));
        }
    return ratios;
  };
  auto ratios = collect(nullptr);
  const auto tooFew = [&] {
    for (std::size_t f = 1; f < frames.size(); ++f)
      for (const auto& list : ratios[f])
        if (list.size() < kFewestBlocks) return true;
    return false;
  };
  if (tooFew()) {
    const NoisePairs pairs = agreeingPairs(frames, plan, clipLevel);
    const bool measured = pairs.count() >= kFewestNoisePairs;
    const bool known = burstNoise != nullptr && burstNoise->has_value();
    const NoiseModel noise = !measured && known ? **burstNoise : pairs.model();
    if (measured && burstNoise != nullptr && !known) *burstNoise = noise;
    ratios = collect(&noise);
  }
  for (std::size_t f = 1; f < frames.size(); ++f)
    for (std::size_t c = 0; c < 3; ++c)
      if (ratios[f][c].size() >= kFewestBlocks) gains[f][c] = medianInPlace(ratios[f][c]);
  return gains;
}

bool gainsAreEven(const FrameGains& gains) {
  for (const auto& frame : gains)
    for (const double g : frame)
      if (std::abs(g - 1.0) > kEvenTolerance) return false;
  return true;
}

bool gainsAreNotable(const FrameGains& gains) {
  for (const auto& frame : gains)
    for (const double g : frame)
      if (std::abs(g - 1.0) > kNotableTolerance) return true;
  return false;
}

void applyFrameGains(const FrameGains& gains, std::vector<PlacedFrame>& frames) {
  const bool even = gainsAreEven(gains);
  for (std::size_t f = 0; f < frames.size() && f < gains.size(); ++f)
    for (std::size_t c = 0; c < 3; ++c)
      frames[f].gain[c] =
          even ? kUnitGain : static_cast<std::int32_t>(std::lround(gains[f][c] * kUnitGain));
}

std::string describeGains(const FrameGains& gains) {
  std::string text;
  for (std::size_t f = 1; f < gains.size(); ++f) {
    char part[96];
    std::snprintf(part, sizeof part, "%sframe %zu R %.3f G %.3f B %.3f", f > 1 ? ", " : "", f + 1,
                  gains[f][0], gains[f][1], gains[f][2]);
    text += part;
  }
  return text;
}

}  // namespace zelvatrin::openengine
