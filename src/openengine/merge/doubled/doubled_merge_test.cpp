// Measured shifts, the pattern check and the doubled merge on frames sampled straight from
// the burst generator's scene (no files): the merge must reproduce the scene's ground truth.
#include <gtest/gtest.h>

#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/placement/burst_placement.h"
#include "openengine/merge/placement/job_plan.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

// Frames are 320 x 240 pixels, so an output of twice the size spans up to 640 x 480 cells before
// cropping.
constexpr std::uint32_t kFrameWidth = 320, kFrameHeight = 240;

struct SceneFixture {
  burstgen::BurstOptions options;
  burstgen::Scene scene;
  burstgen::SensorModel sensor;
  // Fills options, scene and sensor once; frame() then samples any half-pixel offset from the same
  // scene, with or without noise and with its own seed.
  SceneFixture() {
    options.width = kFrameWidth;
    options.height = kFrameHeight;
    scene = burstgen::renderScene(kFrameWidth, kFrameHeight, burstgen::kMaxOffsetHalfPixels + 2);
    sensor = burstgen::sensorModel(options);
  }
  CfaImage frame(burstgen::HalfPixelOffset offset, bool noise, std::uint64_t seed = 1) const {
    return {kFrameWidth, kFrameHeight,
            burstgen::sampleFrame(scene, sensor, kFrameWidth, kFrameHeight, offset, noise, seed)};
  }
};

// A function-local static: the scene is rendered on first use and then shared by every test in
// this file.
const SceneFixture& fixture() {
  static const SceneFixture f;
  return f;
}

// The reference is shot 1 sampled with seed 99, while each measured frame uses seed i, so even
// shot 1 is compared against different noise. The expected shift is each table offset minus shot
// 1's, in half pixels.
TEST(ShiftEstimation, FindsEveryPatternOffsetOnNoisyFrames) {
  const auto offsets = burstgen::shiftTable(32);
  const ShiftReference reference = makeShiftReference(fixture().frame(offsets[0], true, 99));
  ASSERT_TRUE(reference.usable);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE("shot " + std::to_string(i + 1));
    const auto measured = measureShift(reference, fixture().frame(offsets[i], true, i));
    EXPECT_TRUE(measured.decided);
    EXPECT_EQ(measured.shift.dRowHalf, offsets[i].row - offsets[0].row);
    EXPECT_EQ(measured.shift.dColHalf, offsets[i].col - offsets[0].col);
  }
}

// Every sample is 3000 plus the top four bits of a linear congruential step, so values lie in
// 3000..3015 with no structure to align. The second frame continues the same state and so gets
// different noise; measureShift must leave it undecided.
TEST(ShiftEstimation, LeavesFlatFramesUndecided) {
  burstgen::SensorModel sensor = fixture().sensor;
  CfaImage flat{kFrameWidth, kFrameHeight,
                std::vector<std::uint16_t>(std::size_t{kFrameWidth} * kFrameHeight)};
  std::uint32_t state = 1;
  for (auto& v : flat.samples)
    state = state * 1664525u + 1013904223u, v = static_cast<std::uint16_t>(3000 + (state >> 28));
  const ShiftReference reference = makeShiftReference(flat);
  CfaImage other = flat;
  for (auto& v : other.samples)
    state = state * 1664525u + 1013904223u, v = static_cast<std::uint16_t>(3000 + (state >> 28));
  EXPECT_FALSE(measureShift(reference, other).decided);
  (void)sensor;
}

// Places frames of a `shots` burst given in `order`; returns the check's verdict.
std::string placeAll(int shots, const std::vector<std::size_t>& order,
                     const std::vector<burstgen::HalfPixelOffset>& offsets,
                     DoubledAccumulator* sums) {
  // Names follow shot numbers (order[i] + 1), so a verdict's frame names refer to shots, not job
  // positions.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < order.size(); ++i)
    names.push_back(std::string("F").append(std::to_string(order[i] + 1)));
  BurstPlacement placement(patternPositions(static_cast<std::size_t>(shots), 0, order.size()),
                           names);
  // With sums null only the placement check runs, which is how the refusal test uses this helper.
  if (sums) sums->start(kFrameWidth, kFrameHeight);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // offsets is indexed by job position i while order[i] gives the shot number; noise is off so
    // the merge can be compared exactly.
    const CfaImage image = fixture().frame(offsets[i], false);
    const FrameShift shift = placement.place(i, order[i], image);
    // Every CFA site gets a black level of 1008.
    if (sums) sums->add(image, shift, {1008, 1008, 1008, 1008});
  }
  auto verdict = placement.check();
  WorkerPool pool(2);
  // finish runs only when the check passed, so the first non-empty verdict is returned.
  if (sums && verdict.empty()) verdict = sums->finish(placement.referencePosition(), 14, pool);
  return verdict;
}

TEST(DoubledMerge, ReproducesTheGroundTruthAtTwiceTheSize) {
  for (const int shots : {16, 32}) {
    SCOPED_TRACE(std::to_string(shots) + " shots");
    const auto table = burstgen::shiftTable(shots);
    std::vector<std::size_t> order(table.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    DoubledAccumulator sums;
    ASSERT_EQ(placeAll(shots, order, table, &sums), "");
    const DoubledImage& image = sums.image();
    // The test expects the stored scale to be 2 for 16 shots and 4 for 32.
    EXPECT_EQ(image.scale, shots == 16 ? 2u : 4u);
    // The crop to cells covered by every frame may cost at most 8 columns and 12 rows of the
    // doubled size.
    EXPECT_GE(image.width, 2 * kFrameWidth - 8);
    EXPECT_GE(image.height, 2 * kFrameHeight - 12);
    // Ground truth is built for a frame 4 pixels larger each way at the doubled size, so a truth
    // row holds 2 * 324 = 648 cells.
    const auto truth = burstgen::groundTruth(fixture().scene, fixture().sensor, kFrameWidth + 4,
                                             kFrameHeight + 4, true);
    const std::uint32_t truthWidth = 2 * (kFrameWidth + 4);
    ASSERT_GE(image.origin.dRowHalf, 0);
    ASSERT_GE(image.origin.dColHalf, 0);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) {
          // Output pixel (y, x) sits on truth cell (y + origin row, x + origin col). For example,
          // with origin (3, 5), pixel (0, 0) channel 1 reads index (3 * 648 + 5) * 3 + 1 = 5848.
          const std::size_t t =
              ((std::size_t{y} + std::uint32_t(image.origin.dRowHalf)) * truthWidth + x +
               std::uint32_t(image.origin.dColHalf)) *
                  3 +
              c;
          // This needs exact equality with truth times scale, and each mismatching channel value
          // counts once.
          wrong += image.rgb[(std::size_t{y} * image.width + x) * 3 + c] != truth[t] * image.scale;
        }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(BurstPlacement, RefusesASetThatIsNotThePatternAndNamesTheFrame) {
  auto table = burstgen::shiftTable(16);
  std::vector<std::size_t> order(16);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Two shots now share one position, so the set no longer matches the 16-shot pattern; the
  // verdict must say so and name one of the two frames.
  table[6] = table[2];  // shot 7 taken at shot 3's position
  const auto verdict = placeAll(16, order, table, nullptr);
  EXPECT_NE(verdict.find("16-shot"), std::string::npos) << verdict;
  EXPECT_TRUE(verdict.find("F7") != std::string::npos || verdict.find("F3") != std::string::npos)
      << verdict;
}

TEST(BurstPlacement, PlacesFlatFramesByTheirShotNumbers) {
  const CfaImage flat{kFrameWidth, kFrameHeight,
                      std::vector<std::uint16_t>(std::size_t{kFrameWidth} * kFrameHeight, 3000)};
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back(std::string("F").append(std::to_string(i + 1)));
  BurstPlacement placement(patternPositions(16, 0, 16), names);
  // Given shuffled: job position i holds shot order[i].
  const std::vector<std::size_t> order{5, 0, 3, 2, 1, 4, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8};
  for (std::size_t i = 0; i < order.size(); ++i) placement.place(i, order[i], flat);
  // Flat frames give nothing to measure, so every frame except the one at job position 0 is placed
  // by its shot number alone.
  EXPECT_EQ(placement.unmeasuredCount(), 15u);
  EXPECT_EQ(placement.check(), "");
  // The reference is whatever shot sits at job position 0, here shot 5, so its pattern position
  // must match.
  const FrameShift reference = frameShift(16, order[0]);
  EXPECT_EQ(placement.referencePosition().dRowHalf, reference.dRowHalf);
  EXPECT_EQ(placement.referencePosition().dColHalf, reference.dColHalf);
}

TEST(JobPlan, HalfPixelOutputsAreDoubledJobsOfConsecutiveShots) {
  const struct { std::size_t inputs, outputs; } cases[] = {{16, 1}, {32, 1}, {32, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " -> " + std::to_string(c.outputs));
    // For 32 inputs and 2 outputs, each job holds 16 consecutive shots: job 1 takes shots 16 to
    // 31.
    const auto plan = planJobs(c.inputs, c.outputs);
    ASSERT_TRUE(plan.ok) << plan.error;
    ASSERT_EQ(plan.jobs.size(), c.outputs);
    for (std::size_t j = 0; j < c.outputs; ++j) {
      EXPECT_TRUE(plan.jobs[j].doubled);
      ASSERT_EQ(plan.jobs[j].frames.size(), c.inputs / c.outputs);
      for (std::size_t k = 0; k < plan.jobs[j].frames.size(); ++k)
        EXPECT_EQ(plan.jobs[j].frames[k].shot, j * (c.inputs / c.outputs) + k);
    }
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
