// Flicker in 16- and 32-shot bursts held in memory, summed as the job sums them (the first
// frame to arrive is the reference, every frame is evened out as it is added): the gains
// come back, the merge is as close to the truth as without flicker in any arrival order,
// and an even burst is summed exactly as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "openengine/merge/burst_placement.h"
#include "openengine/merge/superres_gains.h"
#include "openengine/merge/superres_merge.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kWidth = 256, kHeight = 192;
constexpr std::uint32_t kClip = 15892;
constexpr std::uint16_t kBlack = 1008;

struct Merged {
  SuperResImage image;
  FrameGains gains;
};

// Frames of `options` arriving in `arrival` order (job indexes), summed with or without
// evening out their light.
Merged mergeHeld(const burstgen::BurstOptions& options, const std::vector<std::size_t>& arrival, bool even) {
  const auto scene = burstgen::renderScene(kWidth, kHeight, burstgen::kMaxOffsetHalfPixels + 2);
  const auto sensor = burstgen::sensorModel(options);
  const auto table = burstgen::shiftTable(options.shots);
  const std::array<std::uint16_t, 4> black{kBlack, kBlack, kBlack, kBlack};
  BurstPlacement placement(patternPositions(table.size(), 0, table.size()),
                           std::vector<std::string>(table.size(), "F"), true);
  SuperResGains gains(table.size());
  SuperResAccumulator sums;
  EXPECT_TRUE(sums.start(kWidth, kHeight));
  for (std::size_t k = 0; k < arrival.size(); ++k) {
    const std::size_t shot = arrival[k];
    CfaImage image{kWidth, kHeight, burstgen::sampleFrame(scene, sensor, kWidth, kHeight, table[shot],
                                                                options.noise, options.seed * 1000003 + shot,
                                                                burstgen::frameEffects(options, shot))};
    const FrameShift shift = placement.place(shot, shot, image);
    EXPECT_TRUE(sums.add(image, shift, black, even ? gains.measure(shot, image, shift, black)
                                                    : std::array<std::int32_t, 3>{kUnitGain, kUnitGain, kUnitGain}));
    if (k == 0) gains.keepReference(shot, std::move(image), black, kClip);
  }
  EXPECT_EQ(placement.check(), "");
  EXPECT_EQ(sums.finish(placement.referencePosition(), 14, 2, even ? gains.outputFactor() : std::array<double, 3>{1, 1, 1}), "");
  return {sums.image(), gains.relativeToFirst()};
}

std::vector<std::size_t> inOrder(std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  return order;
}

burstgen::BurstOptions burst(int shots, double flicker) {
  burstgen::BurstOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.shots = shots;
  options.flickerAmplitude = flicker;
  return options;
}

// PSNR of a merge against the doubled truth of the job's first frame.
double psnrAgainstTruth(const burstgen::BurstOptions& options, const SuperResImage& image) {
  const auto scene = burstgen::renderScene(kWidth, kHeight, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), kWidth + 4, kHeight + 4, true,
                                           burstgen::frameEffects(options, 0));
  const std::size_t truthWidth = 2 * (kWidth + 4);
  double sum = 0, count = 0;
  for (std::uint32_t y = 8; y + 8 < image.height; ++y)
    for (std::uint32_t x = 8; x + 8 < image.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t t = ((y + static_cast<std::size_t>(image.origin.dRowHalf)) * truthWidth + x +
                               static_cast<std::size_t>(image.origin.dColHalf)) * 3 + c;
        const double d = image.rgb[(std::size_t{y} * image.width + x) * 3 + c] / double(image.scale) - truth[t];
        sum += d * d, count += 1;
      }
  const double peak = 16383 - kBlack;
  return 10 * std::log10(peak * peak / (sum / count));
}

// Against the truth of the job's first frame whichever frame arrives first: the gains
// are measured against that one and the result brought to the first frame's level.
TEST(SuperResGains, FlickerIsEvenedOutToTheStillBurstsQuality) {
  for (const int shots : {16, 32}) {
    const auto steady = burst(shots, 0), flickering = burst(shots, 0.10);
    auto late = inOrder(static_cast<std::size_t>(shots));
    std::swap(late[0], late[5]);  // a frame of the second tour arrives first
    const auto order = inOrder(static_cast<std::size_t>(shots));
    const double reference = psnrAgainstTruth(steady, mergeHeld(steady, order, true).image);
    const double before = psnrAgainstTruth(flickering, mergeHeld(flickering, order, false).image);
    EXPECT_LT(before, reference - 3.0);
    for (const auto& arrival : {order, late}) {
      SCOPED_TRACE(std::to_string(shots) + " shots, first to arrive " + std::to_string(arrival[0] + 1));
      const Merged after = mergeHeld(flickering, arrival, true);
      EXPECT_GT(psnrAgainstTruth(flickering, after.image), reference - 1.0) << "before " << before;
      for (std::size_t f = 0; f < after.gains.size(); ++f) {
        const double level = burstgen::frameEffects(flickering, f).gain / burstgen::frameEffects(flickering, 0).gain;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(after.gains[f][c] * level, 1.0, 0.005) << f << " " << c;
      }
      EXPECT_TRUE(gainsAreNotable(after.gains));
    }
  }
}

TEST(SuperResGains, EvenBurstIsSummedExactlyAsBefore) {
  for (const int shots : {16, 32}) {
    const auto steady = burst(shots, 0);
    const Merged evened = mergeHeld(steady, inOrder(static_cast<std::size_t>(shots)), true);
    EXPECT_EQ(evened.image.rgb, mergeHeld(steady, inOrder(static_cast<std::size_t>(shots)), false).image.rgb);
    EXPECT_FALSE(gainsAreNotable(evened.gains));
    for (const auto& frame : evened.gains)
      for (const double g : frame) EXPECT_EQ(g, 1.0);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
