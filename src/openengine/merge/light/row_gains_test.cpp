// Light in bands along the rows on generator bursts held in memory: a banded burst is
// evened out to within a fifth of a percent of the first frame's rows, an even one is left
// exactly as it was.

#include "openengine/merge/light/row_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "openengine/merge/light/real_scene.h"
#include "testsupport/openengine/held_burst.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/scene_photo.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kRowsClip = 15892;
constexpr std::uint32_t kRowsBorder = 8;

// The standard deviation over rows of the merged row mean over the truth's, a fraction.
double residualBands(const testing::HeldBurst& burst, const burstgen::BurstOptions& options) {
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  const auto truth = burstgen::groundTruth(
      burstgen::burstScene(options), burstgen::sensorModel(options), options.width, options.height,
      false, burstgen::frameEffects(options, 0));
  double sum = 0, sum2 = 0, rows = 0;
  for (std::uint32_t y = kRowsBorder; y + kRowsBorder < g.height; ++y) {
    double merged = 0, expected = 0;
    for (std::uint32_t x = kRowsBorder; x + kRowsBorder < g.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        merged += rgb[(std::size_t{y} * g.width + x) * 3 + c];
        expected +=
            truth[((std::size_t{y} + static_cast<std::size_t>(g.originRow)) * options.width + x +
                   static_cast<std::size_t>(g.originCol)) *
                      3 +
                  c];
      }
    const double ratio = merged / expected;
    sum += ratio, sum2 += ratio * ratio, rows += 1;
  }
  return std::sqrt(sum2 / rows - (sum / rows) * (sum / rows)) / (sum / rows);
}

TEST(RowGains, BandedRowsAreEvenedOutEvenOnesLeftAlone) {
  struct Case {
    double bandingPercent;
    bool evened;
  };
  for (const Case c : {Case{5, true}, Case{0, false}}) {
    SCOPED_TRACE(c.bandingPercent);
    burstgen::BurstOptions options;
    options.width = 640;
    options.height = 480;
    options.bandingPercent = c.bandingPercent;
    auto burst = testing::holdBurst(options);
    const std::vector<CfaImage> recorded = burst.images;
    WorkerPool pool(1);
    std::vector<CfaImage*> images;
    for (CfaImage& image : burst.images) images.push_back(&image);
    const auto findings = examineRealScene(burst.placed, burst.plan, kRowsClip, pool, images);
    ASSERT_EQ(findings.rowSpreads.size(), 4u);
    const std::string log = describeFindings(findings);
    EXPECT_EQ(log.find("bands along the rows") != std::string::npos, c.evened) << log;
    for (std::size_t f = 0; f < 4; ++f) {
      EXPECT_EQ(findings.rowSpreads[f] > 0, c.evened && f > 0) << f;
      EXPECT_EQ(burst.images[f].samples == recorded[f].samples, !c.evened || f == 0) << f;
    }
    EXPECT_LT(residualBands(burst, options), 0.002);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
