#include "openengine/merge/lateral_ca/lateral_ca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "openengine/core/engine_run.h"
#include "testsupport/openengine/ca_residual.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::readFileBytes;
using zelvatrin::testing::TempDir;

constexpr std::uint32_t kWidth = 640, kHeight = 480;

// Merges the frames of the burst written with `prefix`; the DNG's raw samples, empty on
// failure.
std::vector<std::uint16_t> mergeFrames(const TempDir& dir, const std::vector<std::string>& frames,
                                       const std::string& prefix, bool caCorrection) {
  EngineRequest request;
  request.inputPaths = frames;
  request.outputPaths = {dir.file(prefix + (caCorrection ? "_on.dng" : "_off.dng")).string()};
  request.parameterFilePath = ZELVATRIN_PRM_BIN;
  request.caCorrection = caCorrection;
  request.threadCount = 2;
  request.tileSize = 0;
  if (request.inputPaths.empty() || !runEngine(request)) return {};
  const auto dng = testing::readDng(readFileBytes(request.outputPaths.front()));
  return dng.ok ? dng.rawSamples : std::vector<std::uint16_t>{};
}

// Merges the burst `options` describes; the DNG's raw samples, empty on failure.
std::vector<std::uint16_t> mergeOptions(const TempDir& dir, const burstgen::BurstOptions& options,
                                        bool caCorrection) {
  return mergeFrames(dir, testing::writeTestBurst(dir.path(), options), options.prefix,
                     caCorrection);
}

// The burst `options` describes, written once and merged with the correction on and off.
struct OnAndOff {
  std::vector<std::uint16_t> on, off;
};
OnAndOff mergeOnAndOff(const TempDir& dir, const burstgen::BurstOptions& options) {
  const auto frames = testing::writeTestBurst(dir.path(), options);
  return {mergeFrames(dir, frames, options.prefix, true),
          mergeFrames(dir, frames, options.prefix, false)};
}

// A generator burst of the drawn scene with the given lens CA, merged on and off.
OnAndOff mergeBurst(const TempDir& dir, const burstgen::LensCa& ca, const std::string& name,
                    int shots = 4) {
  burstgen::BurstOptions options;
  options.width = shots == 4 ? kWidth : kWidth / 2;
  options.height = shots == 4 ? kHeight : kHeight / 2;
  options.shots = shots;
  options.lensCa = ca;
  options.prefix = name;
  return mergeOnAndOff(dir, options);
}

// A photograph from testdata/scenes as the generator's scene, read once for the suite.
std::shared_ptr<const burstgen::ScenePhoto> photo(const std::string& name) {
  static std::map<std::string, std::shared_ptr<const burstgen::ScenePhoto>> read;
  if (const auto found = read.find(name); found != read.end()) return found->second;
  std::string error;
  auto loaded =
      burstgen::readScenePhoto(std::string(ZELVATRIN_SCENES_DIR) + "/" + name + ".ppm", error);
  EXPECT_TRUE(loaded) << error;
  if (!loaded) return nullptr;
  return read[name] = std::make_shared<const burstgen::ScenePhoto>(std::move(*loaded));
}

std::vector<std::uint16_t> truthOf() {
  burstgen::BurstOptions options;
  options.width = kWidth;
  options.height = kHeight;
  const auto scene = burstgen::renderScene(kWidth, kHeight, burstgen::kMaxOffsetHalfPixels + 2);
  return burstgen::groundTruth(scene, burstgen::sensorModel(options), kWidth, kHeight, false);
}

TEST(LateralCaTest, CorrectsKnownLensCaAndLeavesItWhenOff) {
  TempDir dir;
  const auto truth = truthOf();
  const struct {
    const char* name;
    burstgen::LensCa ca;
  } cases[] = {{"outward", {2.0, -1.5}}, {"red only", {-1.0, 0.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [on, off] = mergeBurst(dir, c.ca, "DSC");
    ASSERT_FALSE(on.empty());
    ASSERT_FALSE(off.empty());
    const auto before = testing::cornerCaResidual(off, kWidth - 1, kHeight - 1, truth);
    const auto after = testing::cornerCaResidual(on, kWidth - 1, kHeight - 1, truth);
    const double applied[] = {c.ca.redCornerPixels, c.ca.blueCornerPixels};
    for (std::size_t p = 0; p < 2; ++p) {
      EXPECT_NEAR(before[p], applied[p], 0.15) << "plane " << p;
      EXPECT_LT(std::abs(after[p]), 0.2) << "plane " << p;
    }
  }
}

// The displacement of red and blue against green at the corners that the image itself shows.
std::array<double, 2> ownCornerCa(const std::vector<std::uint16_t>& rgb, std::uint32_t width,
                                  std::uint32_t height) {
  const RgbRowSource source = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(first) * width * 3,
                std::size_t{rows} * width * 3, out);
  };
  const auto model = estimateLateralCa(width, height, source, CaRadialTerms::linearOnly);
  return {cornerDisplacement(model.planes[0]), cornerDisplacement(model.planes[1])};
}

TEST(LateralCaTest, CorrectsTheDoubledMergeToo) {
  // A 16-shot merge has twice the sensor's pixels: 1.5 pixels of CA become 3.
  TempDir dir;
  const auto [on, off] = mergeBurst(dir, {1.5, -1.5}, "DSC", 16);
  const auto dng = testing::readDng(readFileBytes(dir.file("DSC_on.dng")));
  ASSERT_TRUE(dng.ok) << dng.error;
  const auto width = static_cast<std::uint32_t>(dng.raw.numbers(256).at(0));
  const auto height = static_cast<std::uint32_t>(dng.raw.numbers(257).at(0));
  ASSERT_GT(width, kWidth - 8);
  ASSERT_EQ(on.size(), std::size_t{width} * height * 3);
  ASSERT_EQ(off.size(), on.size());
  const auto before = ownCornerCa(off, width, height), after = ownCornerCa(on, width, height);
  EXPECT_NEAR(before[0], 3.0, 0.3);
  EXPECT_NEAR(before[1], -3.0, 0.3);
  EXPECT_LT(std::abs(after[0]), 0.2);
  EXPECT_LT(std::abs(after[1]), 0.2);
}

TEST(LateralCaTest, LeavesABurstWithoutCaByteIdentical) {
  TempDir dir;
  const auto [on, off] = mergeBurst(dir, {}, "DSC");
  ASSERT_FALSE(on.empty());
  EXPECT_TRUE(on == off);
}

// Real photographs are full of coloured edges and textures whose red and blue lie a
// little apart from green (and carry their own camera's traces of CA): none of that is
// the lens of this burst, so the merge must not change.
TEST(LateralCaTest, LeavesCaFreePhotographsByteIdentical) {
  TempDir dir;
  for (const char* name : {"seeding", "ladybird", "brushes"}) {
    const auto scene = photo(name);
    ASSERT_TRUE(scene);
    for (const int shots : {4, 16})
      for (const std::uint64_t seed : {1u, 7u}) {
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(shots) + " shots, seed " +
                     std::to_string(seed));
        burstgen::BurstOptions options;
        options.width = 480;
        options.height = 320;
        options.shots = shots;
        options.seed = seed;
        options.scenePhoto = scene;
        options.prefix = std::string(name) + std::to_string(shots) + "_" + std::to_string(seed);
        const auto [on, off] = mergeOnAndOff(dir, options);
        ASSERT_FALSE(on.empty());
        EXPECT_TRUE(on == off);
      }
  }
}

// Lens CA on a photograph is still found and removed. The photograph brings its own
// camera's slight CA, which the truth keeps and the correction removes with the lens's:
// the residual against the truth is minus that displacement. The photograph's coloured
// detail leaves a little more uncertainty than the chart's.
TEST(LateralCaTest, CorrectsLensCaOnAPhotograph) {
  TempDir dir;
  burstgen::BurstOptions options;
  options.width = 1024;
  options.height = 768;
  options.scenePhoto = photo("seeding");
  ASSERT_TRUE(options.scenePhoto);
  const auto plain = mergeOptions(dir, options, false);
  ASSERT_FALSE(plain.empty());
  const auto own = ownCornerCa(plain, options.width - 1, options.height - 1);
  const auto truth =
      burstgen::groundTruth(burstgen::burstScene(options), burstgen::sensorModel(options),
                            options.width, options.height, false);
  for (const double ca : {1.5, 2.5}) {
    SCOPED_TRACE(ca);
    options.lensCa = {ca, -ca};
    options.prefix = "CA" + std::to_string(static_cast<int>(ca * 10));
    const auto on = mergeOptions(dir, options, true);
    ASSERT_FALSE(on.empty());
    const auto after = testing::cornerCaResidual(on, options.width - 1, options.height - 1, truth);
    for (std::size_t p = 0; p < 2; ++p)
      EXPECT_LT(std::abs(after[p] + own[p]), 0.1) << "plane " << p;
  }
}

// Painted bristles: most blocks' red or blue follows green too little to measure a shift
// of their own, yet the colours' edges still lie where green's do, moved by the lens.
TEST(LateralCaTest, CorrectsLensCaOnAPhotographWhoseColoursFollowGreenLittle) {
  TempDir dir;
  burstgen::BurstOptions options;
  options.width = 1024;
  options.height = 768;
  options.scenePhoto = photo("brushes");
  ASSERT_TRUE(options.scenePhoto);
  options.lensCa = {2.0, -2.0};
  const auto on = mergeOptions(dir, options, true);
  ASSERT_FALSE(on.empty());
  const auto truth =
      burstgen::groundTruth(burstgen::burstScene(options), burstgen::sensorModel(options),
                            options.width, options.height, false);
  const auto after = testing::cornerCaResidual(on, options.width - 1, options.height - 1, truth);
  EXPECT_LT(std::abs(after[0]), 0.1);
  EXPECT_LT(std::abs(after[1]), 0.1);
}

// Highlights clipped in every shot: where green has run into the white level and red and
// blue have not, the colours no longer follow green. Those blocks must not pull the fit;
// the lens CA is still found on the rest and removed.
TEST(LateralCaTest, CorrectsLensCaAroundClippedHighlights) {
  TempDir dir;
  burstgen::BurstOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.frameGains = {2.5, 2.5, 2.5, 2.5};
  options.lensCa = {2.0, -1.5};
  options.prefix = "clipped";
  const auto on = mergeOptions(dir, options, true);
  ASSERT_FALSE(on.empty());
  // A good share of green sits at the white level.
  std::vector<std::uint16_t> green;
  for (std::size_t i = 1; i < on.size(); i += 3) green.push_back(on[i]);
  const auto white = *std::max_element(green.begin(), green.end());
  EXPECT_GT(std::count(green.begin(), green.end(), white),
            static_cast<std::ptrdiff_t>(green.size() / 20));
  const auto after = ownCornerCa(on, kWidth - 1, kHeight - 1);
  EXPECT_LT(std::abs(after[0]), 0.1);
  EXPECT_LT(std::abs(after[1]), 0.1);
}

TEST(LateralCaTest, NeverChangesAFlatImage) {
  constexpr std::uint32_t kSide = 400;
  // Flat grey with a faint, fixed pattern of noise: nothing to measure, nothing to shift.
  std::vector<std::uint16_t> image(std::size_t{kSide} * kSide * 3);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint16_t>(3000 + (i * 2654435761u >> 13) % 7);
  const RgbRowSource source = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(first) * kSide * 3,
                std::size_t{rows} * kSide * 3, out);
  };
  EXPECT_FALSE(estimateLateralCa(kSide, kSide, source).active());
  std::fill(image.begin(), image.end(), std::uint16_t{3000});
  LateralCaModel forced;
  forced.width = forced.height = kSide;
  forced.planes[0] = {0.3, -0.2, 2.5, 0.5, 20, true};
  forced.planes[1] = {0, 0, -1.5, 0, 20, true};
  LateralCaCorrector corrector(forced, source);
  std::vector<std::uint16_t> out(image.size());
  for (std::uint32_t row = 0; row < kSide; row += 64)
    corrector.correctRows(row, std::min(64u, kSide - row),
                          out.data() + std::size_t{row} * kSide * 3);
  EXPECT_TRUE(out == image);
}

}  // namespace
}  // namespace zelvatrin::openengine
