// The periodic fit of light bands along the rows, on profiles made up for it: the ratio of
// two frames' bands is recovered with its period over every row, also where whole stretches
// of rows were not measured or read wrong, and noise alone fits to little.

#include "openengine/merge/light/row_bands_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace zelvatrin::openengine {
namespace {

// The ratio of the first frame's bands to another's, 5 % each at phases 0.3 and 2.1.
double bandsRatio(double row, double period) {
  const double a = 2 * std::numbers::pi * row / period;
  return (1 + 0.05 * std::sin(a + 0.3)) / (1 + 0.05 * std::sin(a + 2.1));
}

TEST(RowBandsFit, RecoversTheBandsOverRowsNotMeasuredOrMisread) {
  struct Case {
    std::size_t rows;
    double period;
    std::size_t gapFrom, gapTo;  // rows not measured
    std::size_t misreadEvery;    // every so many rows read 3 % off (0: none)
  };
  for (const Case c : {Case{320, 40, 0, 0, 0}, Case{320, 40, 0, 160, 0}, Case{480, 60, 40, 200, 7},
                       Case{2000, 900, 1200, 1500, 0}}) {
    SCOPED_TRACE(c.rows);
    std::mt19937 engine(7);
    std::normal_distribution<double> noise(0, 0.004);
    std::vector<double> ratios(c.rows);
    for (std::size_t y = 0; y < c.rows; ++y) {
      ratios[y] = bandsRatio(static_cast<double>(y), c.period) + noise(engine);
      if (c.misreadEvery > 0 && y % c.misreadEvery == 0) ratios[y] += 0.03;
      if (y >= c.gapFrom && y < c.gapTo) ratios[y] = std::nan("");
    }
    const RowBandsFit fit = fitRowBands(ratios, 3, c.rows / 4);
    ASSERT_EQ(fit.values.size(), c.rows);
    EXPECT_NEAR(fit.period, c.period, c.period * 0.01);
    double squared = 0, largest = 0;
    for (std::size_t y = 0; y < c.rows; ++y) {
      const double d = fit.values[y] - bandsRatio(static_cast<double>(y), c.period);
      squared += d * d, largest = std::max(largest, std::abs(d));
    }
    // Bands of 7 % between the frames, read to a few hundredths of a percent.
    EXPECT_LT(std::sqrt(squared / static_cast<double>(c.rows)), 0.0015);
    EXPECT_LT(largest, 0.004);
    EXPECT_NEAR(fit.residual, 0.004, 0.001);
    const RowBandsFit given = fitRowBandsAt(ratios, c.period, 3, c.rows / 4);
    ASSERT_EQ(given.values.size(), c.rows);
    for (std::size_t y = 0; y < c.rows; y += 10)
      EXPECT_NEAR(given.values[y], fit.values[y], 0.003) << y;
  }
}

TEST(RowBandsFit, NoiseAloneFitsToLittleAndTooFewRowsToNothing) {
  std::mt19937 engine(3);
  std::normal_distribution<double> noise(0, 0.004);
  std::vector<double> ratios(480);
  for (double& r : ratios) r = 1 + noise(engine);
  const RowBandsFit fit = fitRowBands(ratios, 3, 120);
  ASSERT_EQ(fit.values.size(), ratios.size());
  for (const double v : fit.values) EXPECT_NEAR(v, 1.0, 0.0025);
  for (std::size_t y = 100; y < ratios.size(); ++y) ratios[y] = std::nan("");
  EXPECT_TRUE(fitRowBands(ratios, 3, 120).values.empty());
}

}  // namespace
}  // namespace zelvatrin::openengine
