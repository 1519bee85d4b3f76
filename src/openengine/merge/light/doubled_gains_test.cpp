// Flicker in 16- and 32-shot bursts held in memory, summed as the job sums them (the first
// frame to arrive is the reference, every frame is evened out as it is added): the gains
// come back, the merge is as close to the truth as without flicker in any arrival order,
// and an even burst is summed exactly as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "openengine/core/doubled_job.h"
#include "openengine/merge/light/doubled_gains.h"
#include "openengine/merge/light/frame_gains.h"
#include "testsupport/openengine/held_doubled.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kWidth = 256, kHeight = 192;

using testing::HeldDoubled;
using testing::mergeHeldDoubled;
using testing::psnrAgainstFirstFrame;

// Frames of `options` arriving in `arrival` order (job indexes), summed with or without
// evening out their light.
HeldDoubled mergeHeld(const burstgen::BurstOptions& options,
                      const std::vector<std::size_t>& arrival, bool even) {
  auto held = mergeHeldDoubled(options, arrival, {even, false});
  EXPECT_EQ(held.error, "");
  return held;
}

burstgen::BurstOptions burst(int shots, double flicker) {
  burstgen::BurstOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.shots = shots;
  options.flickerAmplitude = flicker;
  return options;
}

// Against the truth of the job's first frame whichever frame arrives first: the gains
// are measured against that one and the result brought to the first frame's level.
TEST(DoubledGains, FlickerIsEvenedOutToTheStillBurstsQuality) {
  for (const int shots : {16, 32}) {
    const auto steady = burst(shots, 0), flickering = burst(shots, 0.10);
    auto late = doubledSummingOrder(static_cast<std::size_t>(shots));
    std::swap(late[0], late[5]);  // a frame of the second tour arrives first
    const auto order = doubledSummingOrder(static_cast<std::size_t>(shots));
    const double reference = psnrAgainstFirstFrame(steady, mergeHeld(steady, order, true).image);
    const double before =
        psnrAgainstFirstFrame(flickering, mergeHeld(flickering, order, false).image);
    EXPECT_LT(before, reference - 3.0);
    for (const auto& arrival : {order, late}) {
      SCOPED_TRACE(std::to_string(shots) + " shots, first to arrive " +
                   std::to_string(arrival[0] + 1));
      const HeldDoubled after = mergeHeld(flickering, arrival, true);
      EXPECT_GT(psnrAgainstFirstFrame(flickering, after.image), reference - 1.0)
          << "before " << before;
      for (std::size_t f = 0; f < after.gains.size(); ++f) {
        const double level =
            burstgen::frameEffects(flickering, f).gain / burstgen::frameEffects(flickering, 0).gain;
        for (std::size_t c = 0; c < 3; ++c)
          EXPECT_NEAR(after.gains[f][c] * level, 1.0, 0.005) << f << " " << c;
      }
      EXPECT_TRUE(gainsAreNotable(after.gains));
    }
  }
}

TEST(DoubledGains, EvenBurstIsSummedExactlyAsBefore) {
  for (const int shots : {16, 32}) {
    const auto steady = burst(shots, 0);
    const HeldDoubled evened =
        mergeHeld(steady, doubledSummingOrder(static_cast<std::size_t>(shots)), true);
    EXPECT_EQ(
        evened.image.rgb,
        mergeHeld(steady, doubledSummingOrder(static_cast<std::size_t>(shots)), false).image.rgb);
    EXPECT_FALSE(gainsAreNotable(evened.gains));
    for (const auto& frame : evened.gains)
      for (const double g : frame) EXPECT_EQ(g, 1.0);
  }
}

// A frame too large to keep whole is measured against the first frame's middle.
TEST(DoubledGains, LargeFramesAreMeasuredAgainstTheFirstFramesMiddle) {
  auto options = burst(16, 0.10);
  options.width = 2400;
  options.height = 1800;
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto sensor = burstgen::sensorModel(options);
  const auto table = burstgen::shiftTable(16);
  const std::array<std::uint16_t, 4> black{sensor.black, sensor.black, sensor.black, sensor.black};
  const auto frame = [&](std::size_t shot) {
    return CfaImage{options.width, options.height,
                    burstgen::sampleFrame(scene, sensor, options.width, options.height, table[shot],
                                          options.noise, options.seed * 1000003 + shot,
                                          burstgen::frameEffects(options, shot))};
  };
  DoubledGains gains(16);
  gains.keepReference(0, frame(0), black, testing::kHeldClipLevel);
  for (const std::size_t shot : {2u, 1u, 5u}) {  // a diagonal pixel, a pixel, and half a pixel away
    const FrameShift shift{table[shot].row, table[shot].col};
    CfaImage image = frame(shot);
    const auto gain = gains.measure(shot, image, shift, black);
    const double level =
        burstgen::frameEffects(options, shot).gain / burstgen::frameEffects(options, 0).gain;
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(gain[c] * level / kUnitGain, 1.0, 0.005) << shot << " " << c;
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
