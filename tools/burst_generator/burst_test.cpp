/*
 * Tests the burst generator's shift table, the geometry of noiseless frames against the doubled
 * ground truth, and the files a burst writes. The table test builds the expected offsets for each
 * supported burst length from one four-step tour. It also checks that an unsupported length gives
 * nothing. The geometry test rebuilds every frame pixel from groundTruth and shiftTable. The file
 * test writes into a temporary folder and checks the returned paths and the PPM headers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::burstgen {
namespace {

TEST(ShiftTable, OffsetsPerBurstLengthInHalfPixels) {
  struct Case {
    int shots;
    std::vector<std::pair<int, int>> expected;  // (row, col) in half pixels
  };
  // The four-shot tour steps one whole pixel (2 half pixels) around a square: right, then down,
  // then left.
  const std::vector<std::pair<int, int>> tour{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  std::vector<std::pair<int, int>> eight = tour;
  // Eight shots repeat the tour two pixels (4 half pixels) lower.
  for (auto [r, c] : tour) eight.emplace_back(r + 4, c);
  std::vector<std::pair<int, int>> sixteen;
  // Sixteen shots run the tour once from each half-pixel corner of a pixel: entries 4 and 5 are
  // (0, 1) and (0, 3).
  for (auto [pr, pc] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}) {
    for (auto [r, c] : tour) sixteen.emplace_back(r + pr, c + pc);
  }
  // Thirty-two shots repeat the sixteen two pixels lower, so the largest offset is (7, 3).
  std::vector<std::pair<int, int>> thirtyTwo = sixteen;
  for (auto [r, c] : sixteen) thirtyTwo.emplace_back(r + 4, c);
  for (const Case& c :
       {Case{4, tour}, Case{8, eight}, Case{16, sixteen}, Case{32, thirtyTwo}, Case{5, {}}}) {
    SCOPED_TRACE(c.shots);
    std::vector<std::pair<int, int>> got;
    for (const HalfPixelOffset& o : shiftTable(c.shots)) {
      got.emplace_back(o.row, o.col);
      // No offset may exceed kMaxOffsetHalfPixels, which sets how far the scene reaches beyond the
      // frame.
      EXPECT_LE(o.row, kMaxOffsetHalfPixels);
      EXPECT_LE(o.col, kMaxOffsetHalfPixels);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Without noise, every frame's pixel is exactly the 2x ground truth at the frame's offset,
// in the pixel's own colour, plus the black level: the geometry a merge has to undo.
TEST(Burst, NoiselessFramesSampleTheTruthAtTheirOffsets) {
  BurstOptions options;
  options.width = 24;
  options.height = 16;
  options.shots = 32;
  options.noise = false;
  const auto frames = generateFrames(options);
  ASSERT_EQ(frames.size(), 32u);
  // The scene gets a border beyond the largest offset, so every shifted sample still falls on
  // rendered cells.
  const Scene scene = renderScene(options.width, options.height, kMaxOffsetHalfPixels + 2);
  const SensorModel sensor = sensorModel(options);
  // The truth has twice the sensor's width and height, with three interleaved channels per cell.
  const std::vector<std::uint16_t> truth2x =
      groundTruth(scene, sensor, options.width, options.height, true);
  const std::uint32_t truthWidth = 2 * options.width;
  const auto table = shiftTable(32);
  for (std::size_t shot = 0; shot < frames.size(); ++shot) {
    SCOPED_TRACE(shot);
    // Pixels whose offset position still lies on the truth grid.
    for (std::uint32_t row = 0; row + 4 < options.height; ++row) {
      for (std::uint32_t col = 0; col + 4 < options.width; ++col) {
        // Bayer colour from the pixel's parity: (even, even) gives 0, mixed parity gives 1, and
        // (odd, odd) gives 2.
        const std::uint32_t channel = (row & 1) + (col & 1);
        const auto truthRow = 2 * row + static_cast<std::uint32_t>(table[shot].row);
        const auto truthCol = 2 * col + static_cast<std::uint32_t>(table[shot].col);
        // Example: pixel (0, 0) of shot 5, offset (0, 3), reads truth cell (0, 3), so red is at
        // index 9.
        const std::size_t at = (std::size_t{truthRow} * truthWidth + truthCol) * 3 + channel;
        ASSERT_EQ(frames[shot].samples[std::size_t{row} * options.width + col],
                  truth2x[at] + sensor.black);
      }
    }
  }
}

TEST(Burst, WritesNamedFramesAndTruthImages) {
  testing::TempDir dir;
  BurstOptions options;
  options.width = 16;
  options.height = 12;
  options.shots = 16;
  options.prefix = "Z8";
  options.firstNumber = 41;
  options.outputFolder = dir.path().string();
  std::vector<std::string> written;
  // writeBurst returns an empty string on success and appends every path it writes.
  ASSERT_EQ(writeBurst(options, &written), "");
  // 16 frames plus two truth images.
  ASSERT_EQ(written.size(), 18u);
  // File numbers start at firstNumber, zero-padded to four digits: shot 16 becomes 0056.
  EXPECT_EQ(written.front(), options.outputFolder + "/Z8_0041.NEF");
  EXPECT_EQ(written[15], options.outputFolder + "/Z8_0056.NEF");
  const std::string truth = testing::readFileBytes(written[16]);
  // The first truth image is a binary PPM at sensor size.
  EXPECT_EQ(truth.rfind("P6\n16 12\n15375\n", 0), 0u);
  // The second truth image is at twice the sensor size.
  EXPECT_EQ(testing::readFileBytes(written[17]).rfind("P6\n32 24\n", 0), 0u);
}

}  // namespace
}  // namespace zelvatrin::burstgen
