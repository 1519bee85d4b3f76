/*
 * End-to-end tests of lateral CA correction. Bursts with a known lens CA are merged with
 * correction on and off, and corner residuals are measured against a rendered truth. A burst
 * without CA must merge byte-identically, and a flat image must neither yield an active model nor
 * be changed by a forced one.
 */
#include "openengine/merge/lateral_ca.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Merges a 4-shot generator burst with the given lens CA; the DNG's raw samples.
std::vector<std::uint16_t> mergeBurst(const TempDir& dir, const burstgen::LensCa& ca,
                                      bool caCorrection, const std::string& name) {
  burstgen::BurstOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.lensCa = ca;
  options.prefix = name;
  EngineRequest request;
  request.inputPaths = testing::writeTestBurst(dir.path(), options);
  request.outputPaths = {dir.file(name + (caCorrection ? "_on.dng" : "_off.dng")).string()};
  request.parameterFilePath = ZELVATRIN_PRM_BIN;
  request.caCorrection = caCorrection;
  request.threadCount = 2;
  request.tileSize = 0;
  // Engine or DNG failure gives an empty vector, which the tests assert against.
  if (!runEngine(request)) return {};
  const auto dng = testing::readDng(readFileBytes(request.outputPaths.front()));
  return dng.ok ? dng.rawSamples : std::vector<std::uint16_t>{};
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
    const auto on = mergeBurst(dir, c.ca, true, "DSC");
    const auto off = mergeBurst(dir, c.ca, false, "DSC");
    ASSERT_FALSE(on.empty());
    ASSERT_FALSE(off.empty());
    // Against the truth, the uncorrected merge should show the applied corner displacement within
    // 0.15 px (2.0 for red in the outward case). The corrected merge should show under 0.2 px.
    const auto before = testing::cornerCaResidual(off, kWidth - 1, kHeight - 1, truth);
    const auto after = testing::cornerCaResidual(on, kWidth - 1, kHeight - 1, truth);
    const double applied[] = {c.ca.redCornerPixels, c.ca.blueCornerPixels};
    for (std::size_t p = 0; p < 2; ++p) {
      EXPECT_NEAR(before[p], applied[p], 0.15) << "plane " << p;
      EXPECT_LT(std::abs(after[p]), 0.2) << "plane " << p;
    }
  }
}

TEST(LateralCaTest, LeavesABurstWithoutCaByteIdentical) {
  TempDir dir;
  const auto on = mergeBurst(dir, {}, true, "DSC");
  ASSERT_FALSE(on.empty());
  // Whole sample vectors are compared: with no CA the correction must change no sample at all, not
  // merely stay within a tolerance.
  EXPECT_TRUE(on == mergeBurst(dir, {}, false, "DSC"));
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
  // Once measurement is done, the image is made exactly flat. The forced, nonzero model then has
  // nothing a shift could change, so any altered sample exposes the corrector.
  std::fill(image.begin(), image.end(), std::uint16_t{3000});
  LateralCaModel forced;
  forced.width = forced.height = kSide;
  forced.planes[0] = {0.3, -0.2, 2.5, 0.5, 20, true};
  forced.planes[1] = {0, 0, -1.5, 0, 20, true};
  LateralCaCorrector corrector(forced, source);
  std::vector<std::uint16_t> out(image.size());
  // Bands of 64 rows, with the last holding 400 - 384 = 16. Each band is written at its own row
  // offset in out.
  for (std::uint32_t row = 0; row < kSide; row += 64)
    corrector.correctRows(row, std::min(64u, kSide - row), out.data() + std::size_t{row} * kSide * 3);
  EXPECT_TRUE(out == image);
}

}  // namespace
}  // namespace zelvatrin::openengine
