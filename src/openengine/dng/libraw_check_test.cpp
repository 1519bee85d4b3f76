// An independent reader must see in the engine's DNG exactly the samples the engine wrote:
// LibRaw's dcraw_emu, when installed, decodes it linearly to a 16-bit PPM.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "openengine/core/engine_run.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/ppm.h"
#include "testsupport/openengine/synthetic_burst.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

TEST(LibRawCheckTest, DcrawEmuReadsTheEngineSamples) {
  if (zelvatrin::testing::runningOnWindows()) {
    GTEST_SKIP() << "dcraw_emu is a Linux program (Debian libraw-bin); the Windows build "
                    "cannot start it";
  }
  const std::string dcrawEmu = testing::findOnPath("dcraw_emu");
  if (dcrawEmu.empty()) GTEST_SKIP() << "dcraw_emu (Debian libraw-bin) is not installed";
  zelvatrin::testing::TempDir dir;
  for (const int shots : {4, 8}) {
    SCOPED_TRACE(shots);
    // LibRaw refuses very small images; 320 x 240 is comfortably above its limit.
    const auto burst = testing::makeSyntheticBurst({.width = 320, .height = 240, .shots = shots});
    const testing::MemoryFrameSource source(burst);
    const auto dng = dir.file("m" + std::to_string(shots) + ".dng");
    const auto ppm = dir.file("m" + std::to_string(shots) + ".ppm");
    EngineRequest request;
    request.inputPaths = burst.paths;
    request.outputPaths = {dng.string()};
    request.parameterFilePath = ZELVATRIN_PRM_BIN;
    request.frames = &source;
    ASSERT_TRUE(runEngine(request));

    // dcraw_emu exits 0 even when it fails: the PPM it writes is the verdict.
    const std::string command = dcrawEmu + " -4 -o 0 -r 1 1 1 1 -c 0 -Z " + ppm.string() + " " +
                                dng.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto decoded = testing::readPpm16(zelvatrin::testing::readFileBytes(ppm)).samples;
    const auto written = testing::readDng(zelvatrin::testing::readFileBytes(dng));
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_EQ(decoded.size(), written.rawSamples.size()) << "dcraw_emu wrote no usable image";
    // LibRaw stretches the white level to 65535.
    const double scale = 65535.0 / static_cast<double>(written.raw.numbers(50717).at(0));
    long worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
      worst = std::max(
          worst,
          std::labs(decoded[i] - std::lround(std::min(65535.0, written.rawSamples[i] * scale))));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
