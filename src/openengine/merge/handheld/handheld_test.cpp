// Hand-held bursts: each frame's pose is measured against the first to a fraction of a pixel,
// and the engine merges such bursts by their poses into something sharper than the first frame
// alone, saying so on stderr, while a tripod burst keeps its pattern path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

#include "openengine/merge/handheld/frame_alignment.h"
#include "openengine/merge/handheld/kernel_merge.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/scene_photo.h"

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

// Large enough for every frame's nine alignment regions to hold detail.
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

// PSNR against the first frame's truth, away from the border, over the output pixels
// `inside` (all when none).
double psnr(const std::vector<std::uint16_t>& image, std::uint32_t width, std::uint32_t height,
            const std::vector<std::uint16_t>& truth,
            const std::function<bool(std::uint32_t, std::uint32_t)>& inside = {}) {
  const std::uint32_t border = width / 40;
  double sum = 0, count = 0;
  for (std::uint32_t y = border; y + border < height; ++y)
    for (std::uint32_t x = border; x + border < width; ++x) {
      if (inside && !inside(y, x)) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t at = (std::size_t{y} * width + x) * 3 + c;
        const double d = double(image[at]) - truth[at];
        sum += d * d, count += 1;
      }
    }
  return 10 * std::log10(kPeak * kPeak / (sum / count));
}

// A burst's frames merged by the engine, beside the first frame's truth and the first frame
// alone on the output's grid.
struct HandheldMerge {
  bool merged = false;
  std::string log;  // the engine's stderr
  testing::DngRawImage output;
  std::uint32_t scale = 1;
  std::vector<std::uint16_t> truth, alone;
};

// Writes `frames` (those of `options`, perhaps altered) and merges them.
HandheldMerge mergeFrames(const burstgen::BurstOptions& options,
                          const std::vector<burstgen::GeneratedFrame>& frames) {
  HandheldMerge m;
  m.scale = options.shots >= 16 ? 2 : 1;
  TempDir dir;
  const auto paths = testing::writeFrames(dir.path(), frames);
  const std::string output = dir.file("merged.dng").string();
  ::testing::internal::CaptureStderr();
  m.merged = !paths.empty() && testing::runTestEngine(paths, {output}, 0, ZELVATRIN_PRM_BIN);
  m.log = ::testing::internal::GetCapturedStderr();
  if (m.merged) m.output = testing::readDngRawImage(output);
  const auto sensor = burstgen::sensorModel(options);
  m.truth = burstgen::groundTruth(burstgen::burstScene(options), sensor, options.width,
                                  options.height, m.scale == 2, burstgen::frameEffects(options, 0));
  const CfaImage first{options.width, options.height, frames.front().samples};
  m.alone.resize(m.truth.size());
  firstFrameRows({&first, {}, {sensor.black, sensor.black, sensor.black, sensor.black}}, m.scale, 0,
                 options.height * m.scale, m.alone.data());
  return m;
}

// PSNR of the merge and of the first frame alone over `inside` (all when none).
struct Gain {
  double merged = 0, alone = 0;
};

Gain gainOf(const HandheldMerge& m,
            const std::function<bool(std::uint32_t, std::uint32_t)>& inside = {}) {
  return {psnr(m.output.rgb, m.output.width, m.output.height, m.truth, inside),
          psnr(m.alone, m.output.width, m.output.height, m.truth, inside)};
}

// The output has the first frame's grid at the merge's scale: the hand-held path.
void expectHandheldGrid(const HandheldMerge& m, const burstgen::BurstOptions& options) {
  ASSERT_TRUE(m.merged) << m.log;
  ASSERT_TRUE(m.output.ok) << m.output.error;
  ASSERT_EQ(m.output.width, options.width * m.scale);
  ASSERT_EQ(m.output.height, options.height * m.scale);
}

struct GainCase {
  int shots;
  double gainDb;  // at least this far above the first frame alone
};

void PrintTo(const GainCase& c, std::ostream* out) {
  *out << c.shots << " shots, at least " << c.gainDb << " dB";
}

class HandheldBurstGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(HandheldBurstGain, IsSharperThanTheFirstFrameAlone) {
  auto options = handheldBurst(GetParam().shots, 3, 0.05);
  // The smallest frames that still align well enough to show the gain.
  options.width = 256, options.height = 192;
  const auto m = mergeFrames(options, burstgen::generateFrames(options));
  expectHandheldGrid(m, options);
  EXPECT_NE(m.log.find("hand-held burst (positions spread over"), std::string::npos) << m.log;
  EXPECT_NE(m.log.find("merged by kernel regression"), std::string::npos) << m.log;
  const Gain gain = gainOf(m);
  EXPECT_GT(gain.merged, gain.alone + GetParam().gainDb)
      << "first frame alone " << gain.alone << " dB";
}

INSTANTIATE_TEST_SUITE_P(HandheldEngine, HandheldBurstGain,
                         ::testing::Values(GainCase{4, 3.0}, GainCase{8, 3.0}, GainCase{16, 5.0},
                                           GainCase{32, 5.0}),
                         [](const ::testing::TestParamInfo<GainCase>& shot) {
                           return std::to_string(shot.param.shots) + "Shots";
                         });

// A disc moving across a hand-held burst: where it was or went, the frames disagree with the
// first beyond their noise, and the merge keeps to the first frame there instead of showing
// the disc at every place it passed; elsewhere the burst still gains.
TEST(HandheldEngine, MovingSubjectFallsBackOnTheFirstFrameWithoutGhost) {
  for (const int shots : {4, 16}) {
    SCOPED_TRACE(std::to_string(shots) + " shots");
    auto options = handheldBurst(shots, 3, 0.05);
    options.width = 256, options.height = 192;
    options.objectRadius = 16;
    options.objectStep = 4;
    const auto m = mergeFrames(options, burstgen::generateFrames(options));
    expectHandheldGrid(m, options);
    const auto swept = burstgen::sweptArea(options);
    const auto moved = [&](std::uint32_t y, std::uint32_t x) {
      return swept[std::size_t{y / m.scale} * options.width + x / m.scale] != 0;
    };
    const Gain inside = gainOf(m, moved);
    const Gain outside = gainOf(m, [&](std::uint32_t y, std::uint32_t x) { return !moved(y, x); });
    EXPECT_GT(inside.merged, inside.alone - 1.0) << "first frame alone " << inside.alone << " dB";
    EXPECT_GT(outside.merged, outside.alone + 3.0)
        << "first frame alone " << outside.alone << " dB";
  }
}

// A hand-held burst with a frame that matches no place on the first (another scene, or one
// with nothing to match) cannot be merged by its poses: the engine says so and writes the
// first frame alone, as it would for a single frame.
TEST(HandheldEngine, FramesThatCannotBeAlignedLeaveTheFirstFrameAlone) {
  std::string error;
  const auto photo =
      burstgen::readScenePhoto(std::string(ZELVATRIN_SCENES_DIR) + "/ladybird.ppm", error);
  ASSERT_TRUE(photo) << error;
  struct Case {
    const char* name;
    int shots;
  };
  for (const Case c :
       {Case{"another scene", 4}, Case{"a dark frame", 4}, Case{"a dark frame", 16}}) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.shots) + " shots");
    auto options = handheldBurst(c.shots, 3, 0.05);
    options.width = 256, options.height = 192;
    // The third shot of a short burst carries the same records as this one's.
    auto source = options;
    source.shots = 4;
    if (c.name == std::string("another scene"))
      source.scenePhoto = std::make_shared<const burstgen::ScenePhoto>(*photo);
    else
      source.frameGains = {1, 1, 0, 1};  // read noise alone
    auto frames = burstgen::generateFrames(options);
    frames[2] = burstgen::generateFrames(source)[2];
    const auto m = mergeFrames(options, frames);
    expectHandheldGrid(m, options);
    EXPECT_NE(m.log.find("hand-held burst that could not be aligned (1 of " +
                         std::to_string(c.shots) + " frames"),
              std::string::npos)
        << m.log;
    EXPECT_NE(m.log.find("writing the first frame alone, demosaiced"), std::string::npos) << m.log;
    EXPECT_EQ(m.output.rgb, m.alone);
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
    const auto m = mergeFrames(options, burstgen::generateFrames(options));
    ASSERT_TRUE(m.merged) << m.log;
    EXPECT_EQ(m.log.find("hand-held"), std::string::npos) << m.log;
    ASSERT_TRUE(m.output.ok) << m.output.error;
    // The pattern path keeps where every frame saw the scene: the frames' half- and
    // whole-pixel offsets cost it a pixel each way, which the hand-held grid keeps.
    EXPECT_EQ(m.output.width, (options.width - 1) * m.scale);
    EXPECT_EQ(m.output.height, (options.height - 1) * m.scale);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
