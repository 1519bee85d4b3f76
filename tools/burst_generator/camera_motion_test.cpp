/*
 * Tests the jitter, hand-held and banding options and the camera and lighting effects they drive.
 * Parsing is checked for each option's accepted ranges, and every rejection message must name the
 * option. A pose of whole half pixels must read the same scene cells as the exact sampling path.
 * The spline must interpolate a smooth pattern. Poses must come only from the seed and leave shot
 * 0 unmoved. Zero amounts must change no output byte, and banding must scale each row of a
 * noiseless frame by gainAt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/burst_generator/arguments.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/resample.h"

namespace zelvatrin::burstgen {
namespace {

TEST(BurstArguments, CameraAndBandingOptions) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  };
  // The cases mark the bounds: jitter 0..2, a hand's shift up to 16 and turn up to 5, a comma as
  // the only separator, banding up to 50 percent, a period of 1 rejected, and an unknown option
  // refused.
  for (const Case& c :
       {Case{"--jitter", "0.25", true}, Case{"--jitter", "2", true}, Case{"--jitter", "2.5", false},
        Case{"--jitter", "-0.1", false}, Case{"--jitter", "", false}, Case{"--handheld", "3", true},
        Case{"--handheld", "3,0.5", true}, Case{"--handheld", "3,", false},
        Case{"--handheld", "17", false}, Case{"--handheld", "1,6", false},
        Case{"--handheld", "1;2", false}, Case{"--banding", "5", true},
        Case{"--banding", "5,60", true}, Case{"--banding", "5,1", false},
        Case{"--banding", "51", false}, Case{"--banding", "x", false}, Case{"--seed", "3", true},
        Case{"--wobble", "1", false}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    BurstOptions options;
    const std::string error = applyBurstOption(options, c.name, c.value);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) {
      // Every rejection message must contain the option's name.
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
  }
}

// The scene moves by whole half pixels when the camera does: the resampled path then reads
// exactly the cells the exact path reads from the shifted pattern position.
TEST(CameraMotion, WholeCellShiftMatchesTheExactPath) {
  const std::uint32_t width = 24, height = 16;
  const Scene scene = renderScene(width, height, kMaxOffsetHalfPixels + 2);
  BurstOptions options;
  const SensorModel sensor = sensorModel(options);
  FrameEffects moved;
  // 0.5 and 1.0 pixels are 1 and 2 half-pixel cells, so the pattern offset (0, 1) plus the pose
  // lands on (1, 3), the exact path's offset.
  moved.pose = {0.5, 1.0, 0};
  const auto resampled = sampleFrame(scene, sensor, width, height, {0, 1}, false, 1, moved);
  const auto exact = sampleFrame(scene, sensor, width, height, {1, 3}, false, 1);
  EXPECT_EQ(resampled, exact);
}

// The spline reproduces a smooth pattern between the cells and the cells themselves.
TEST(CameraMotion, BandLimitedResampleOfASmoothPattern) {
  CellGrid grid;
  // A 64 x 48 grid whose three channels all hold the same smooth pattern.
  grid.width = 64, grid.height = 48;
  const auto pattern = [](double row, double col) {
    return 0.5 + 0.3 * std::sin(2 * std::numbers::pi * (0.06 * col + 0.04 * row)) +
           0.1 * std::cos(2 * std::numbers::pi * 0.09 * row);
  };
  for (std::uint32_t r = 0; r < grid.height; ++r)
    for (std::uint32_t c = 0; c < grid.width; ++c)
      for (int ch = 0; ch < 3; ++ch) grid.rgb.push_back(static_cast<float>(pattern(r, c)));
  const SplineGrid spline = makeSplineGrid(grid);
  double worst = 0;
  // Points stay at least ten cells from the borders, and the odd steps put most of them between
  // cells.
  for (double row = 10; row < 38; row += 0.37)
    for (double col = 10; col < 54; col += 0.29)
      worst = std::max(worst, std::abs(splineAt(spline, 1, row, col) - pattern(row, col)));
  EXPECT_LT(worst, 1e-4);
  // At a whole cell position the spline must return the stored float exactly.
  EXPECT_EQ(splineAt(spline, 2, 20, 30), static_cast<float>(pattern(20, 30)));
}

TEST(CameraMotion, PosesComeFromTheSeedAndSpareTheFirstShot) {
  BurstOptions options;
  options.shots = 16;
  options.jitterPixels = 0.25;
  options.handheldDegrees = 0.5;
  BurstOptions again = options;
  BurstOptions other = options;
  other.seed = 2;
  // Shot 0 is never moved, whatever the amounts.
  EXPECT_FALSE(frameEffects(options, 0).pose.moved());
  bool differs = false;
  for (std::size_t shot = 1; shot < 16; ++shot) {
    const CameraPose pose = frameEffects(options, shot).pose;
    const CameraPose same = frameEffects(again, shot).pose;
    // The same options and seed must give identical poses.
    EXPECT_EQ(pose.row, same.row);
    EXPECT_EQ(pose.degrees, same.degrees);
    EXPECT_LE(std::abs(pose.row), 0.25);
    EXPECT_LE(std::abs(pose.col), 0.25);
    EXPECT_LE(std::abs(pose.degrees), 0.5);
    // Another seed must change at least one column offset over the fifteen moved shots.
    differs |= pose.col != frameEffects(other, shot).pose.col;
  }
  EXPECT_TRUE(differs);
  // The positions text carries the same numbers.
  const std::string text = describePositions(options);
  char expected[64];
  // The positions text numbers shots from 1, so shot index 1 appears as a line beginning "2",
  // followed by its row to six decimals.
  std::snprintf(expected, sizeof expected, "\n2 %.6f", frameEffects(options, 1).pose.row);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// The first shot (the truth's) is the same with or without the camera moving; zero
// amounts change nothing at all.
TEST(CameraMotion, FirstShotAndZeroAmountsUnchanged) {
  BurstOptions still;
  still.width = 32, still.height = 24;
  BurstOptions zero = still;
  zero.jitterPixels = 0;
  zero.handheldPixels = 0;
  zero.bandingPercent = 0;
  BurstOptions moving = still;
  moving.jitterPixels = 0.3;
  moving.handheldPixels = 1;
  moving.handheldDegrees = 0.2;
  // still keeps the defaults, zero sets the amounts to zero explicitly, and moving turns on jitter
  // and a hand.
  const auto a = generateFrames(still), b = generateFrames(zero), c = generateFrames(moving);
  for (std::size_t shot = 0; shot < a.size(); ++shot) {
    EXPECT_EQ(a[shot].fileBytes, b[shot].fileBytes);
    // Only shot 0 is byte-identical between the still and moving bursts.
    EXPECT_EQ(a[shot].fileBytes == c[shot].fileBytes, shot == 0);
  }
}

// Each row of a banded noiseless frame is the even frame's row times the row's gain.
TEST(Banding, RowsScaledByTheirSeededGain) {
  BurstOptions even;
  even.width = 64, even.height = 64;
  even.noise = false;
  BurstOptions banded = even;
  banded.bandingPercent = 5;
  const auto plain = generateFrames(even), bands = generateFrames(banded);
  const SensorModel sensor = sensorModel(even);
  // Banding is not spared on shot 0: both shots get bands. With height 64, the default period is
  // 64 / 8 = 8 rows.
  for (std::size_t shot : {0u, 3u}) {
    const RowBanding banding = frameEffects(banded, shot).banding;
    EXPECT_EQ(banding.periodRows, 8);
    for (std::uint32_t row = 0; row < even.height; ++row) {
      double sumPlain = 0, sumBands = 0;
      for (std::uint32_t col = 0; col < even.width; ++col) {
        // The black level is subtracted so that the ratio compares signal only.
        sumPlain += plain[shot].samples[row * even.width + col] - sensor.black;
        sumBands += bands[shot].samples[row * even.width + col] - sensor.black;
      }
      // The row sum ratio must equal the gain at the whole row index.
      EXPECT_NEAR(sumBands / sumPlain, banding.gainAt(row), 2e-4) << row;
    }
  }
  // The phase is drawn anew for each shot from the seed.
  EXPECT_NE(frameEffects(banded, 0).banding.phase, frameEffects(banded, 3).banding.phase);
}

}  // namespace
}  // namespace zelvatrin::burstgen
