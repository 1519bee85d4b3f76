// Light in bands along the rows on generator bursts held in memory, 4 shots (whole-pixel
// frames) and 16 (frames half a pixel off too), on the drawn scene (gratings and a zone
// plate fill its top half) and on a photograph: a banded burst is evened out to within a
// fifth of a percent of the first frame's rows with no motion made up, an even one is
// left exactly as it was; the engine does the same.

#include "openengine/merge/light/row_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "openengine/core/doubled_job.h"
#include "openengine/merge/light/real_scene.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/openengine/held_doubled.h"
#include "tools/burst_generator/burst.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/scene_photo.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kRowsBorder = 8;

// Per output row, the sums of a merge and of its truth; the residual bands are the
// standard deviation over rows of their ratio, over its mean.
struct RowSums {
  std::vector<double> merged, truth;
  explicit RowSums(std::size_t rows) : merged(rows), truth(rows) {}
  double residual() const {
    double sum = 0, sum2 = 0, rows = 0;
    for (std::size_t y = 0; y < merged.size(); ++y) {
      if (truth[y] <= 0) continue;
      const double ratio = merged[y] / truth[y];
      sum += ratio, sum2 += ratio * ratio, rows += 1;
    }
    return std::sqrt(sum2 / rows - (sum / rows) * (sum / rows)) / (sum / rows);
  }
};

double wholeResidual(const testing::HeldBurst& burst, const burstgen::BurstOptions& options) {
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  const auto truth = burstgen::groundTruth(
      burstgen::burstScene(options), burstgen::sensorModel(options), options.width, options.height,
      false, burstgen::frameEffects(options, 0));
  RowSums sums(g.height);
  for (std::uint32_t y = kRowsBorder; y + kRowsBorder < g.height; ++y)
    for (std::uint32_t x = kRowsBorder; x + kRowsBorder < g.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        sums.merged[y] += rgb[(std::size_t{y} * g.width + x) * 3 + c];
        sums.truth[y] +=
            truth[((std::size_t{y} + static_cast<std::size_t>(g.originRow)) * options.width + x +
                   static_cast<std::size_t>(g.originCol)) *
                      3 +
                  c];
      }
  return sums.residual();
}

double doubledResidual(const DoubledImage& image, const burstgen::BurstOptions& options) {
  const std::size_t truthWidth = 2 * (std::size_t{options.width} + 4);
  const auto truth = burstgen::groundTruth(
      burstgen::burstScene(options), burstgen::sensorModel(options), options.width + 4,
      options.height + 4, true, burstgen::frameEffects(options, 0));
  RowSums sums(image.height);
  for (std::uint32_t y = 2 * kRowsBorder; y + 2 * kRowsBorder < image.height; ++y)
    for (std::uint32_t x = 2 * kRowsBorder; x + 2 * kRowsBorder < image.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        sums.merged[y] += image.rgb[(std::size_t{y} * image.width + x) * 3 + c] /
                          static_cast<double>(image.scale);
        sums.truth[y] += truth[((y + static_cast<std::size_t>(image.origin.dRowHalf)) * truthWidth +
                                x + static_cast<std::size_t>(image.origin.dColHalf)) *
                                   3 +
                               c];
      }
  return sums.residual();
}

burstgen::BurstOptions bandsBurst(const std::string& photo, int shots, double bandingPercent) {
  burstgen::BurstOptions options;
  options.width = 480;
  options.height = 320;
  options.shots = shots;
  options.bandingPercent = bandingPercent;
  if (!photo.empty()) {
    std::string error;
    auto read =
        burstgen::readScenePhoto(std::string(ZELVATRIN_SCENES_DIR) + "/" + photo + ".ppm", error);
    EXPECT_TRUE(read) << error;
    if (read) options.scenePhoto = std::make_shared<const burstgen::ScenePhoto>(std::move(*read));
  }
  return options;
}

struct BandsCase {
  const char* photo;  // "": the drawn scene
  double bandingPercent;
};
constexpr BandsCase kBandsCases[] = {{"", 5}, {"", 0}, {"seeding", 5}, {"seeding", 0}};

TEST(RowGains, FourShotBandsAreEvenedOutEvenRowsLeftAlone) {
  for (const BandsCase c : kBandsCases) {
    SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.bandingPercent));
    const bool banded = c.bandingPercent > 0;
    const auto options = bandsBurst(c.photo, 4, c.bandingPercent);
    auto burst = testing::holdBurst(options, burstgen::burstScene(options));
    const std::vector<CfaImage> recorded = burst.images;
    std::vector<CfaImage*> images;
    for (CfaImage& image : burst.images) images.push_back(&image);
    WorkerPool pool(1);
    const auto findings =
        examineRealScene(burst.placed, burst.plan, testing::kHeldClipLevel, pool, images);
    ASSERT_EQ(findings.rowSpreads.size(), 4u);
    const std::string log = describeFindings(findings);
    EXPECT_EQ(log.find("bands along the rows") != std::string::npos, banded) << log;
    EXPECT_TRUE(findings.motion.weight.empty()) << findings.motion.share;
    for (std::size_t f = 0; f < 4; ++f) {
      EXPECT_EQ(findings.rowSpreads[f] > 0, banded && f > 0) << f;
      EXPECT_EQ(burst.images[f].samples == recorded[f].samples, !banded || f == 0) << f;
    }
    EXPECT_LT(wholeResidual(burst, options), 0.002);
  }
}

// The frames half a pixel off are read between the first frame's samples; on the drawn
// scene's gratings that once passed detail for light, evened out some frames and not
// others, and set the picture apart as moving.
TEST(RowGains, SixteenShotBandsAreEvenedOutWithoutMotionEvenRowsLeftAlone) {
  for (const BandsCase c : kBandsCases) {
    SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.bandingPercent));
    const bool banded = c.bandingPercent > 0;
    const auto options = bandsBurst(c.photo, 16, c.bandingPercent);
    const auto held = testing::mergeHeldDoubled(options, doubledSummingOrder(16));
    ASSERT_EQ(held.error, "");
    ASSERT_EQ(held.rowSpreads.size(), 16u);
    EXPECT_TRUE(held.motion.weight.empty()) << held.motion.share;
    std::size_t evened = 0;
    for (const double spread : held.rowSpreads) evened += spread > 0 ? 1 : 0;
    // A frame whose bands happen to match the first's within noise may stay as it is.
    if (banded)
      EXPECT_GE(evened, 13u);
    else
      EXPECT_EQ(evened, 0u);
    EXPECT_LT(doubledResidual(held.image, options), 0.002);
  }
}

// The engine evens out a banded 4-shot burst it decodes and places itself exactly as the
// steps above do, and says so.
TEST(RowGains, EngineEvensOutBandsAsTheStepsDo) {
  const auto options = bandsBurst("", 4, 5);
  zelvatrin::testing::TempDir dir;
  const auto frames = testing::writeTestBurst(dir.path(), options);
  ASSERT_EQ(frames.size(), 4u);
  const std::string output = dir.file("banded.dng").string();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(testing::runTestEngine(frames, {output}, 0, ZELVATRIN_PRM_BIN));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("light in bands along the rows"), std::string::npos) << log;
  const auto dng = testing::readDng(zelvatrin::testing::readFileBytes(output));
  ASSERT_TRUE(dng.ok) << dng.error;

  auto burst = testing::holdBurst(options, burstgen::burstScene(options));
  std::vector<CfaImage*> images;
  for (CfaImage& image : burst.images) images.push_back(&image);
  WorkerPool pool(1);
  const auto findings =
      examineRealScene(burst.placed, burst.plan, testing::kHeldClipLevel, pool, images);
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  blendReferenceFrame(burst.placed, burst.plan, findings.motion, 0, g.height, rgb.data());
  EXPECT_EQ(dng.rawSamples, rgb);
}

}  // namespace
}  // namespace zelvatrin::openengine
