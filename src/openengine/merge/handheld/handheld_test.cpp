// Hand-held bursts: each frame's pose is measured against the first to a fraction of a pixel,
// and the engine merges such bursts by their poses into something sharper than the first frame
// alone, saying so on stderr, while a tripod burst keeps its pattern path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "openengine/merge/handheld/frame_alignment.h"
#include "openengine/merge/handheld/kernel_merge.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::TempDir;

constexpr double kPeak = 16383 - 1008;

// Where the generator put each shot: (row, col) at the centre and the turn in degrees.
struct TruePose {
  double row = 0, col = 0, degrees = 0;
};

std::vector<TruePose> truePoses(const burstgen::BurstOptions& options) {
  std::vector<TruePose> poses;
  std::istringstream text(burstgen::describePositions(options));
  for (std::string line; std::getline(text, line);) {
    if (line.empty() || line[0] == '#') continue;
    TruePose p;
    int shot = 0;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &shot, &p.row, &p.col, &p.degrees) == 4)
      poses.push_back(p);
  }
  return poses;
}

burstgen::BurstOptions handheldBurst(int shots, double pixels, double degrees) {
  auto options = testing::smallBurst(shots);
  options.width = 480, options.height = 360;
  options.handheldPixels = pixels, options.handheldDegrees = degrees;
  return options;
}

TEST(HandheldAlignment, MeasuresEachFrameToAFractionOfAPixel) {
  struct Case {
    double pixels, degrees;
  };
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{3, 0.05}, Case{8, 0.1}}) {
    SCOPED_TRACE(std::to_string(c.pixels) + " px, " + std::to_string(c.degrees) + " degrees");
    const auto options = handheldBurst(4, c.pixels, c.degrees);
    const auto frames = burstgen::generateFrames(options);
    const auto truth = truePoses(options);
    ASSERT_EQ(truth.size(), frames.size());
    const CfaImage first{options.width, options.height, frames.front().samples};
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const CfaImage frame{options.width, options.height, frames[i].samples};
      const FramePose pose = alignToReference(first, i == 0 ? first : frame);
      ASSERT_TRUE(pose.measured) << "frame " << i;
      // The generator's turn runs from right towards down; ours from right towards up.
      EXPECT_NEAR(pose.dRow, truth[i].row, 0.3) << "frame " << i;
      EXPECT_NEAR(pose.dCol, truth[i].col, 0.3) << "frame " << i;
      EXPECT_NEAR(-pose.radians * 180 / 3.141592653589793, truth[i].degrees, 0.03) << "frame " << i;
    }
  }
}

// PSNR against the first frame's truth, away from the border.
double psnr(const std::vector<std::uint16_t>& image, std::uint32_t width, std::uint32_t height,
            const std::vector<std::uint16_t>& truth) {
  const std::uint32_t border = width / 40;
  double sum = 0, count = 0;
  for (std::uint32_t y = border; y + border < height; ++y)
    for (std::uint32_t x = border; x + border < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t at = (std::size_t{y} * width + x) * 3 + c;
        const double d = double(image[at]) - truth[at];
        sum += d * d, count += 1;
      }
  return 10 * std::log10(kPeak * kPeak / (sum / count));
}

// Writes the burst of `options` into `dir` and merges it into `output`; `log` is its stderr.
bool mergeBurst(const burstgen::BurstOptions& options, const TempDir& dir,
                const std::string& output, std::string& log) {
  const auto paths = testing::writeTestBurst(dir.path(), options);
  ::testing::internal::CaptureStderr();
  const bool merged = testing::runTestEngine(paths, {output}, 0, ZELVATRIN_PRM_BIN);
  log = ::testing::internal::GetCapturedStderr();
  return merged;
}

TEST(HandheldEngine, MergesHandheldBurstsSharperThanTheFirstFrameAlone) {
  struct Case {
    int shots;
    double gainDb;  // at least this far above the first frame alone
  };
  for (const Case c : {Case{4, 3.0}, Case{8, 3.0}, Case{16, 5.0}, Case{32, 5.0}}) {
    SCOPED_TRACE(std::to_string(c.shots) + " shots");
    const auto options = handheldBurst(c.shots, 3, 0.05);
    const std::uint32_t scale = c.shots >= 16 ? 2 : 1;
    TempDir dir;
    const std::string output = dir.file("merged.dng").string();
    std::string log;
    ASSERT_TRUE(mergeBurst(options, dir, output, log));
    EXPECT_NE(log.find("hand-held burst (positions spread over"), std::string::npos) << log;
    EXPECT_NE(log.find("merged by kernel regression"), std::string::npos) << log;

    const auto merged = testing::readDngRawImage(output);
    ASSERT_EQ(merged.width, options.width * scale);
    ASSERT_EQ(merged.height, options.height * scale);
    const auto sensor = burstgen::sensorModel(options);
    const auto truth =
        burstgen::groundTruth(burstgen::burstScene(options), sensor, options.width, options.height,
                              scale == 2, burstgen::frameEffects(options, 0));
    const auto frames = burstgen::generateFrames(options);
    const CfaImage first{options.width, options.height, frames.front().samples};
    std::vector<std::uint16_t> alone(truth.size());
    firstFrameRows({&first, {}, {sensor.black, sensor.black, sensor.black, sensor.black}}, scale, 0,
                   merged.height, alone.data());
    const double before = psnr(alone, merged.width, merged.height, truth);
    const double after = psnr(merged.rgb, merged.width, merged.height, truth);
    EXPECT_GT(after, before + c.gainDb) << "first frame alone " << before << " dB";
  }
}

TEST(HandheldEngine, TripodBurstsKeepTheirPatternPath) {
  struct Case {
    int shots;
    double jitter;  // a tripod's sub-pixel unsteadiness
  };
  for (const Case c : {Case{4, 0}, Case{16, 0}, Case{4, 0.2}}) {
    SCOPED_TRACE(std::to_string(c.shots) + " shots, jitter " + std::to_string(c.jitter));
    auto options = testing::smallBurst(c.shots);
    options.jitterPixels = c.jitter;
    TempDir dir;
    const std::string output = dir.file("merged.dng").string();
    std::string log;
    ASSERT_TRUE(mergeBurst(options, dir, output, log));
    EXPECT_EQ(log.find("hand-held"), std::string::npos) << log;
    EXPECT_NE(testing::readDngRawImage(output).width, options.width * (c.shots >= 16 ? 2 : 1));
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
