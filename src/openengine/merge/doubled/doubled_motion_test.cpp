// Motion in 16- and 32-shot bursts held in memory and summed as the job sums them: a still
// burst shows no motion at any noise, nor with frames a fraction of a pixel off their places,
// and is merged exactly as without the search; a
// moving object is found where it went and filled from the first frame, without a ghost,
// while the rest keeps the full merge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/core/doubled_job.h"
#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/doubled/doubled_motion.h"
#include "openengine/merge/light/real_scene.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/openengine/held_doubled.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

using testing::mergeHeldDoubled;
using testing::psnrAgainstFirstFrame;

// Smaller than the quick bursts: 16 and 32 frames are sampled for every case.
burstgen::BurstOptions burst(int shots) {
  auto options = testing::smallBurst(shots);
  options.width = 256;
  options.height = 192;
  return options;
}

TEST(DoubledMotion, StillBurstsShowNoMotionAtAnyNoiseAndMergeAsBefore) {
  for (const std::uint64_t seed : {3u, 4u})
    for (const double noiseGain : {1.0, 8.0, 64.0})
      for (const int shots : {16, 32}) {
        SCOPED_TRACE(std::to_string(shots) + " shots, noise x" + std::to_string(noiseGain) +
                     ", seed " + std::to_string(seed));
        auto options = burst(shots);
        options.noiseGain = noiseGain;
        options.flickerAmplitude = 0.1;
        options.seed = seed;
        const auto order = doubledSummingOrder(static_cast<std::size_t>(shots));
        const auto searched = mergeHeldDoubled(options, order);
        ASSERT_EQ(searched.error, "");
        EXPECT_TRUE(searched.motion.weight.empty()) << searched.motion.share;
        EXPECT_EQ(searched.image.rgb, mergeHeldDoubled(options, order, {true, false}).image.rgb);
      }
}

// A tripod that settles, or sensor steps a little short, put frames a fraction of a pixel off
// their places: samples along edges then differ without anything having moved. (At the
// chart's usual size: shrunk further, its gratings pass the sensor's resolution, where a
// fraction of a pixel changes what a sample sees beyond any slope its neighbours show.)
TEST(DoubledMotion, FramesAFractionOfAPixelOffTheirPlacesShowNoMotion) {
  for (const double jitter : {0.1, 0.25}) {
    SCOPED_TRACE("jitter " + std::to_string(jitter) + " px");
    auto options = testing::smallBurst(16);
    options.width = 640;
    options.height = 480;
    options.jitterPixels = jitter;
    const auto merged = mergeHeldDoubled(options, doubledSummingOrder(16));
    ASSERT_EQ(merged.error, "");
    EXPECT_LT(merged.motion.share, 0.002);
  }
}

TEST(DoubledMotion, MovingObjectIsFilledFromTheFirstFrameWithoutGhost) {
  for (const int shots : {16, 32}) {
    SCOPED_TRACE(std::to_string(shots) + " shots");
    auto options = burst(shots);
    options.objectRadius = 20;
    options.objectStep = shots == 16 ? 4 : 2;
    const auto order = doubledSummingOrder(static_cast<std::size_t>(shots));
    const auto filled = mergeHeldDoubled(options, order);
    const auto plain = mergeHeldDoubled(options, order, {true, false});
    ASSERT_EQ(filled.error, "");
    ASSERT_FALSE(filled.motion.weight.empty());
    EXPECT_NE(describeFindings({filled.gains, filled.motion, {}}).find("motion in"),
              std::string::npos);

    // The mask (a block per sensor pixel; the first frame's pixel (0, 0) is block (4, 4))
    // against the area the object swept.
    const auto swept = burstgen::sweptArea(options);
    double sweptCount = 0, sweptMasked = 0, otherCount = 0, otherMasked = 0;
    for (std::uint32_t row = 0; row < options.height; ++row)
      for (std::uint32_t col = 0; col < options.width; ++col) {
        const std::size_t block =
            (row + kDoubledMarginCells / 2) * filled.motion.width + col + kDoubledMarginCells / 2;
        const bool masked = filled.motion.weight[block] >= 128;
        const bool inSwept = swept[std::size_t{row} * options.width + col] != 0;
        (inSwept ? sweptCount : otherCount) += 1;
        (inSwept ? sweptMasked : otherMasked) += masked ? 1 : 0;
      }
    EXPECT_GT(sweptMasked / sweptCount, 0.9);
    EXPECT_LT(otherMasked / otherCount, 0.02);

    // Inside the object's first position the fill follows the first frame (the plain sum
    // is a ghost of every position); well away from its path the merge is the still one.
    const auto disc = *burstgen::frameEffects(options, 0).disc;
    const auto onDisc = [&](double row, double col) {
      return std::hypot(row - disc.centreRow, col - disc.centreCol) < disc.radius - 3;
    };
    const double filledInside = psnrAgainstFirstFrame(options, filled.image, onDisc);
    const double plainInside = psnrAgainstFirstFrame(options, plain.image, onDisc);
    EXPECT_GT(filledInside, plainInside + 6) << filledInside << " dB against " << plainInside;
    const auto farFromPath = [&](double row, double col) {
      for (double dy = -4; dy <= 4; dy += 2)
        for (double dx = -4; dx <= 4; dx += 2) {
          const auto r = static_cast<std::int64_t>(row + dy),
                     c = static_cast<std::int64_t>(col + dx);
          if (r >= 0 && c >= 0 && r < options.height && c < options.width &&
              swept[static_cast<std::size_t>(r) * options.width + static_cast<std::size_t>(c)] != 0)
            return false;
        }
      return true;
    };
    auto still = options;
    still.objectRadius = 0;
    const auto stillMerge = mergeHeldDoubled(still, order);
    EXPECT_NEAR(psnrAgainstFirstFrame(options, filled.image, farFromPath),
                psnrAgainstFirstFrame(still, stillMerge.image, farFromPath), 0.3);
  }
}

// A burst that moved almost everywhere (hand-held) is taken from the first frame throughout.
TEST(DoubledMotion, MostlyMovingBurstIsTheFirstFrameThroughout) {
  DoubledMotion motion;
  motion.start(32 - kDoubledMarginCells, 16 - kDoubledMarginCells, 15892);
  // Three blocks of every five in each row: 60 % of the picture, in stripes.
  for (std::size_t blockRow = 0; blockRow < 16; ++blockRow)
    for (std::size_t blockCol = 0; blockCol < 32; ++blockCol)
      if (blockCol % 5 >= 2) motion.mark(2 * blockRow, 2 * blockCol + 1);
  const auto mask = motion.mask();
  EXPECT_EQ(mask.share, 1.0);
  EXPECT_EQ(mask.weight, std::vector<std::uint8_t>(32 * 16, 255));
}

}  // namespace
}  // namespace zelvatrin::openengine
