// An independent reader must see in the engine's DNG exactly the samples the engine wrote:
// LibRaw's dcraw_emu, when installed, decodes it linearly to a 16-bit PPM.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "openengine/engine_run.h"
#include "openengine/testing/dng_reader.h"
#include "openengine/testing/synthetic_burst.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

std::filesystem::path findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return {};
}

// The 16-bit samples of a binary PPM, empty when it is not one.
std::vector<std::uint16_t> readPpm16(const std::string& bytes, std::size_t& width, std::size_t& height) {
  std::size_t maxValue = 0;
  char magic[3] = {};
  int consumed = 0;
  if (std::sscanf(bytes.c_str(), "%2s %zu %zu %zu%n", magic, &width, &height, &maxValue, &consumed) != 4 ||
      std::string(magic) != "P6" || maxValue != 65535)
    return {};
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  if (bytes.size() < start + width * height * 6) return {};
  std::vector<std::uint16_t> samples(width * height * 3);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[start + 2 * i]) << 8 |
                                            static_cast<unsigned char>(bytes[start + 2 * i + 1]));
  return samples;
}

TEST(LibRawCheckTest, DcrawEmuReadsTheEngineSamples) {
  const auto dcrawEmu = findOnPath("dcraw_emu");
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
    const std::string command = dcrawEmu.string() + " -4 -o 0 -r 1 1 1 1 -c 0 -Z " + ppm.string() +
                                " " + dng.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::size_t width = 0, height = 0;
    const auto decoded = readPpm16(zelvatrin::testing::readFileBytes(ppm), width, height);
    const auto written = testing::readDng(zelvatrin::testing::readFileBytes(dng));
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_EQ(decoded.size(), written.rawSamples.size()) << "dcraw_emu wrote no usable image";
    // LibRaw stretches the white level to 65535.
    const double scale = 65535.0 / static_cast<double>(written.raw.numbers(50717).at(0));
    long worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
      worst = std::max(worst, std::labs(decoded[i] - std::lround(std::min(65535.0, written.rawSamples[i] * scale))));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
