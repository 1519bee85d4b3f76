// Flicker and motion on generator bursts held in memory: the gains come back, an even
// burst is left exactly as it was, a moving object is found and filled from the first
// frame, and a still burst shows no motion, nor one whose frames are a little off their places.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "openengine/merge/light/frame_gains.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/merge/motion/motion_mask.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/scene_photo.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kClip = 15892;
WorkerPool everyCore(0);

using testing::HeldBurst;
using testing::holdBurst;
using testing::smallBurst;

std::vector<std::uint16_t> merged(const HeldBurst& burst, const MotionMask* motion = nullptr) {
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  if (motion != nullptr)
    blendReferenceFrame(burst.placed, burst.plan, *motion, 0, g.height, rgb.data());
  return rgb;
}

TEST(FrameGainsTest, RecoversEachFramesLightLevel) {
  const std::vector<std::vector<double>> cases{
      {1, 1.03, 0.97, 1.02}, {1, 0.9, 1.1, 0.93}, {1, 1.1, 0.9, 1.05, 0.95, 1.08, 0.92, 1.0}};
  for (const auto& levels : cases) {
    auto options = smallBurst(static_cast<int>(levels.size()));
    options.frameGains = levels;
    const auto burst = holdBurst(options);
    const auto gains = measureFrameGains(burst.placed, burst.plan, kClip);
    ASSERT_EQ(gains.size(), levels.size());
    for (std::size_t f = 0; f < levels.size(); ++f)
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(gains[f][c] * levels[f], 1.0, 0.003) << f << " " << c;
    EXPECT_TRUE(gainsAreNotable(gains));
  }
}

TEST(FrameGainsTest, EvenBurstIsMergedExactlyAsBefore) {
  for (const int shots : {4, 8}) {
    auto burst = holdBurst(smallBurst(shots));
    const auto before = merged(burst);
    const auto findings = examineRealScene(burst.placed, burst.plan, kClip, everyCore);
    EXPECT_TRUE(gainsAreEven(findings.gains));
    EXPECT_TRUE(findings.motion.weight.empty()) << findings.motion.share;
    EXPECT_EQ(describeFindings(findings), "");
    EXPECT_EQ(merged(burst, &findings.motion), before);
  }
}

TEST(MotionMaskTest, StillBurstsShowNoMotionAtAnyNoise) {
  const struct {
    std::uint32_t bits;
    double noiseGain;  // like ISO 100, 800, 6400
  } cases[] = {{14, 1}, {14, 8}, {14, 64}, {12, 1}, {12, 8}};
  for (const auto& c : cases)
    for (const int shots : {4, 8})
      for (const std::uint64_t seed : {3u, 4u}) {
        auto options = smallBurst(shots);
        options.bitsPerSample = c.bits;
        options.noiseGain = c.noiseGain;
        options.seed = seed;
        options.flickerAmplitude = 0.1;
        auto burst = holdBurst(options);
        const auto findings = examineRealScene(burst.placed, burst.plan,
                                               c.bits == 14 ? kClip : kClip >> 2, everyCore);
        EXPECT_TRUE(findings.motion.weight.empty())
            << c.bits << " bits, noise x" << c.noiseGain << ", " << shots << " shots, seed " << seed
            << ": " << findings.motion.share;
      }
}

// A tripod that settles, or sensor steps a little short, put frames a fraction of a pixel off
// their places: on a photograph's fine edges samples then differ well beyond noise without
// anything having moved.
TEST(MotionMaskTest, FramesAFractionOfAPixelOffTheirPlacesShowNoMotion) {
  std::string error;
  const auto photo =
      burstgen::readScenePhoto(std::string(ZELVATRIN_SCENES_DIR) + "/ladybird.ppm", error);
  ASSERT_TRUE(photo) << error;
  for (const double jitter : {0.1, 0.25}) {
    SCOPED_TRACE("jitter " + std::to_string(jitter) + " px");
    auto options = smallBurst(4);
    options.width = 640;
    options.height = 480;
    options.scenePhoto = std::make_shared<const burstgen::ScenePhoto>(*photo);
    options.jitterPixels = jitter;
    auto burst = holdBurst(options, burstgen::burstScene(options));
    // As the engine examines them: the rows' light measured and evened out first.
    std::vector<CfaImage*> images;
    for (auto& image : burst.images) images.push_back(&image);
    const auto findings = examineRealScene(burst.placed, burst.plan, kClip, everyCore, images);
    EXPECT_LT(findings.motion.share, 0.002);
  }
}

// Output pixel (y, x) is scene point (y + originRow, x + originCol).
struct Area {
  double covered = 0;  // share of the swept pixels inside the mask
  double outside = 0;  // share of the other pixels inside the mask
};

Area compare(const MotionMask& mask, const MergeGeometry& g, const std::vector<std::uint8_t>& swept,
             std::uint32_t width) {
  double sweptCount = 0, sweptMasked = 0, otherCount = 0, otherMasked = 0;
  for (std::uint32_t y = 0; y < mask.height; ++y)
    for (std::uint32_t x = 0; x < mask.width; ++x) {
      const bool inSwept = swept[(y + static_cast<std::size_t>(g.originRow)) * width + x +
                                 static_cast<std::size_t>(g.originCol)] != 0;
      const bool masked = mask.weight[std::size_t{y} * mask.width + x] >= 128;
      (inSwept ? sweptCount : otherCount) += 1;
      (inSwept ? sweptMasked : otherMasked) += masked ? 1 : 0;
    }
  return {sweptMasked / sweptCount, otherMasked / otherCount};
}

TEST(MotionMaskTest, MovingObjectIsMaskedAndFilledFromTheFirstFrameWithoutMesh) {
  for (const int shots : {4, 8}) {
    SCOPED_TRACE(shots);
    auto options = smallBurst(shots);
    options.objectRadius = 24;
    options.objectStep = 4;
    auto burst = holdBurst(options);
    const auto plain = merged(burst);
    WorkerPool one(1);
    const auto findings = examineRealScene(burst.placed, burst.plan, kClip, one);
    ASSERT_FALSE(findings.motion.weight.empty());
    for (const unsigned threads : {2u, 3u}) {
      WorkerPool pool(threads);
      EXPECT_EQ(detectMotion(burst.placed, burst.plan, kClip, pool).weight, findings.motion.weight)
          << threads << " threads";
    }
    const auto swept = burstgen::sweptArea(options);
    const Area area = compare(findings.motion, burst.plan.geometry, swept, options.width);
    EXPECT_GT(area.covered, 0.97);
    EXPECT_LT(area.outside, 0.02);
    EXPECT_NE(describeFindings(findings).find("motion in"), std::string::npos);

    // Where the object lies in the first frame, the filled result follows that frame's
    // truth; the plain average there is a ghost with a 2 x 2 mesh, far off.
    const auto disc = *burstgen::frameEffects(options, 0).disc;
    const auto filled = merged(burst, &findings.motion);
    const auto scene =
        burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
    const auto truth =
        burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width, options.height,
                              false, burstgen::frameEffects(options, 0));
    double filledError = 0, plainError = 0;
    const auto& g = burst.plan.geometry;
    for (std::uint32_t y = 0; y < g.height; ++y)
      for (std::uint32_t x = 0; x < g.width; ++x) {
        const std::size_t row = y + static_cast<std::size_t>(g.originRow),
                          col = x + static_cast<std::size_t>(g.originCol);
        if (std::hypot(static_cast<double>(row) + 0.5 - disc.centreRow,
                       static_cast<double>(col) + 0.5 - disc.centreCol) > disc.radius - 2)
          continue;
        for (std::size_t c = 0; c < 3; ++c) {
          const double t = truth[(row * options.width + col) * 3 + c];
          const std::size_t at = (std::size_t{y} * g.width + x) * 3 + c;
          filledError += (filled[at] - t) * (filled[at] - t);
          plainError += (plain[at] - t) * (plain[at] - t);
        }
      }
    EXPECT_LT(filledError * 4, plainError) << filledError << " " << plainError;
  }
}

// The engine evens out and fills exactly as the steps above do, on frames it decodes and
// places itself.
TEST(RealSceneEngineTest, EngineOutputIsTheEvenedAndFilledMerge) {
  auto options = smallBurst(4);
  options.flickerAmplitude = 0.1;
  options.objectRadius = 20;
  zelvatrin::testing::TempDir dir;
  const auto frames = testing::writeTestBurst(dir.path(), options);
  ASSERT_EQ(frames.size(), 4u);
  const std::string output = dir.file("merged.dng").string();
  ASSERT_TRUE(testing::runTestEngine(frames, {output}, 0, ZELVATRIN_PRM_BIN));
  const auto dng = testing::readDng(zelvatrin::testing::readFileBytes(output));
  ASSERT_TRUE(dng.ok) << dng.error;

  auto burst = holdBurst(options);
  const auto findings = examineRealScene(burst.placed, burst.plan, kClip, everyCore);
  EXPECT_TRUE(gainsAreNotable(findings.gains));
  EXPECT_FALSE(findings.motion.weight.empty());
  EXPECT_EQ(dng.rawSamples, merged(burst, &findings.motion));
}

TEST(MotionMaskTest, DebugPictureIsASmallPgmMarkingTheMask) {
  MotionMask mask{2048, 8, std::vector<std::uint8_t>(2048 * 8, 0), 0};
  mask.weight[5 * 2048 + 1000] = 200;  // inside the mask: pixel (2, 500) at half size
  mask.weight[5 * 2048 + 1500] = 100;  // only the soft edge: not marked
  const auto pgm = motionMaskPgm(mask);
  const std::string header = "P5\n1024 4\n255\n";
  ASSERT_EQ(pgm.size(), header.size() + 1024 * 4);
  EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + static_cast<std::ptrdiff_t>(header.size())),
            header);
  std::size_t marked = 0;
  for (std::size_t i = header.size(); i < pgm.size(); ++i) marked += pgm[i] == 255 ? 1 : 0;
  EXPECT_EQ(marked, 1u);
  EXPECT_EQ(pgm[header.size() + 2 * 1024 + 500], 255);
}

}  // namespace
}  // namespace zelvatrin::openengine
