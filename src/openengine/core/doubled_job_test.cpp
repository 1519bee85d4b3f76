// The engine on 16- and 32-shot generator bursts through its entry function: frames given
// in shot order or shuffled merge into the same outputs, every split works, a burst with a
// stranger frame is refused, and flicker, bands of light and motion are dealt with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <random>

#include "openengine/core/doubled_job.h"
#include "openengine/dng/ljpeg_tile_band.h"
#include "platform/text.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/openengine/held_doubled.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::openengine::testing::smallBurst;
using zelvatrin::testing::TempDir;

std::vector<std::string> outputNames(const TempDir& dir, const std::string& stem,
                                     std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i)
    names.push_back(pathToUtf8(dir.file(stem + std::to_string(i) + ".dng")));
  return names;
}

TEST(DoubledEngine, ShuffledFramesMergeLikeShotOrderInEverySplit) {
  struct Case {
    int shots;
    std::size_t outputs;
    std::uint32_t width;  // of each output
  };
  const std::vector<Case> cases = {{16, 1, 632}, {16, 4, 319}, {32, 1, 632},
                                   {32, 2, 632}, {32, 4, 319}, {32, 8, 319}};
  for (const int shots : {16, 32}) {
    TempDir dir;
    const auto frames = testing::writeTestBurst(dir.path(), smallBurst(shots));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(shots));
    auto shuffled = frames;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    for (const auto& c : cases) {
      if (c.shots != shots) continue;
      SCOPED_TRACE(std::to_string(shots) + " shots into " + std::to_string(c.outputs));
      const auto ordered =
          outputNames(dir, std::string("o").append(std::to_string(c.outputs)) + "_", c.outputs);
      const auto mixed =
          outputNames(dir, std::string("s").append(std::to_string(c.outputs)) + "_", c.outputs);
      ASSERT_TRUE(testing::runTestEngine(frames, ordered, kDefaultTileSize, ZELVATRIN_PRM_BIN));
      ASSERT_TRUE(testing::runTestEngine(shuffled, mixed, kDefaultTileSize, ZELVATRIN_PRM_BIN));
      for (std::size_t i = 0; i < c.outputs; ++i) {
        const auto a = testing::readDngRawImage(ordered[i]);
        const auto b = testing::readDngRawImage(mixed[i]);
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        EXPECT_GE(a.width, c.width);
        EXPECT_LE(a.width, c.width + 8);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_TRUE(a.rgb == b.rgb) << "output " << i << " differs";
      }
    }
  }
}

TEST(DoubledEngine, RefusesABurstWithAFrameOfAnotherBurstAndNamesIt) {
  TempDir dir, otherDir;
  auto frames = testing::writeTestBurst(dir.path(), smallBurst(16));
  auto otherOptions = smallBurst(16);
  otherOptions.firstNumber = 501;
  const auto other = testing::writeTestBurst(otherDir.path(), otherOptions);
  ASSERT_EQ(frames.size(), 16u);
  ASSERT_EQ(other.size(), 16u);
  frames[6] = other[6];
  ::testing::internal::CaptureStderr();
  const bool merged = testing::runTestEngine(frames, {pathToUtf8(dir.file("out.dng"))},
                                             kDefaultTileSize, ZELVATRIN_PRM_BIN);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(merged);
  EXPECT_NE(log.find(std::filesystem::path(other[6]).filename().string()), std::string::npos)
      << log;
}

// A flickering 16-shot burst through the engine: one line gives the gains against the
// first frame, and the merge matches the steady burst's.
TEST(DoubledEngine, EvensOutFlickerAndSaysSo) {
  TempDir dir;
  auto steadyOptions = smallBurst(16), flickerOptions = smallBurst(16);
  steadyOptions.width = flickerOptions.width = 256;
  steadyOptions.height = flickerOptions.height = 192;
  flickerOptions.flickerAmplitude = 0.1;
  flickerOptions.firstNumber = 501;
  const auto steady = testing::writeTestBurst(dir.path(), steadyOptions);
  const auto flickering = testing::writeTestBurst(dir.path(), flickerOptions);
  const auto outputs = outputNames(dir, "merged", 2);
  ASSERT_TRUE(testing::runTestEngine(steady, {outputs[0]}, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(
      testing::runTestEngine(flickering, {outputs[1]}, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the light changed between frames; evened out against the first (frame 2 R "),
            std::string::npos)
      << log;
  const auto a = testing::readDngRawImage(outputs[0]);
  const auto b = testing::readDngRawImage(outputs[1]);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  std::array<double, 3> sumA{}, sumB{};
  double squared = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    sumA[i % 3] += a.rgb[i], sumB[i % 3] += b.rgb[i];
    squared += (double(a.rgb[i]) - b.rgb[i]) * (double(a.rgb[i]) - b.rgb[i]);
  }
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(sumB[c] / sumA[c], 1.0, 0.005) << "channel " << c;
  // Both bursts carry their own noise: a few units apart, far less than 10 % flicker left in.
  EXPECT_LT(std::sqrt(squared / double(a.rgb.size())), 20.0);
}

// Frames given last shot first: the engine sums them in shot order, finds the object that
// moved and fills it from the first frame, as the held merge does.
TEST(DoubledEngine, FillsAMovingObjectFromTheFirstFrameAndSaysSo) {
  TempDir dir;
  auto options = smallBurst(16);
  options.width = 256;
  options.height = 192;
  options.objectRadius = 20;
  options.objectStep = 4;
  auto frames = testing::writeTestBurst(dir.path(), options);
  ASSERT_EQ(frames.size(), 16u);
  std::reverse(frames.begin(), frames.end());
  const auto output = outputNames(dir, "moving", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(testing::runTestEngine(frames, output, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" % of the picture, taken from the first frame there"), std::string::npos)
      << log;
  const auto merged = testing::readDngRawImage(output[0]);
  ASSERT_TRUE(merged.ok) << merged.error;
  const auto held = testing::mergeHeldDoubled(options, doubledSummingOrder(16));
  ASSERT_EQ(held.error, "");
  ASSERT_FALSE(held.motion.weight.empty());
  EXPECT_EQ(merged.rgb, held.image.rgb);
}

// A 16-shot burst in banded light through the engine (the drawn scene, whose gratings
// defeat reading the first frame between its rows): one line names the frames evened out
// row by row, nothing is taken for motion, and the merge is the held one, which the row
// gains' tests find even.
TEST(DoubledEngine, EvensOutBandsAlongTheRowsAndSaysSo) {
  TempDir dir;
  auto options = smallBurst(16);
  options.width = 480;
  options.height = 320;
  options.bandingPercent = 5;
  const auto frames = testing::writeTestBurst(dir.path(), options);
  ASSERT_EQ(frames.size(), 16u);
  const auto output = outputNames(dir, "banded", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(testing::runTestEngine(frames, output, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("light in bands along the rows; evened out row by row against the first "
                     "(row gains spread: frame 2 "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("taken from the first frame there"), std::string::npos) << log;
  const auto merged = testing::readDngRawImage(output[0]);
  ASSERT_TRUE(merged.ok) << merged.error;
  const auto held = testing::mergeHeldDoubled(options, doubledSummingOrder(16));
  ASSERT_EQ(held.error, "");
  EXPECT_TRUE(held.motion.weight.empty());
  EXPECT_EQ(merged.rgb, held.image.rgb);
}

}  // namespace
}  // namespace zelvatrin::openengine
