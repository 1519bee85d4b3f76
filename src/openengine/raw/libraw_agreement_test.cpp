// An outside decoder must read the generator's frames exactly as they were encoded:
// this pins the encoder (and so the decoder that round-trips with it) to the real format.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "testsupport/platform_checks.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

constexpr const char* kUnprocessedRaw = "/usr/bin/unprocessed_raw";

// The samples of a binary 16-bit PGM ("P5 w h 65535"); empty when it is not one.
std::vector<std::uint16_t> readPgm16(const std::string& bytes, std::uint32_t& w, std::uint32_t& h) {
  unsigned width = 0, height = 0, maxValue = 0;
  int headerEnd = 0;
  if (std::sscanf(bytes.c_str(), "P5 %u %u %u%n", &width, &height, &maxValue, &headerEnd) != 3 ||
      maxValue < 256) {
    return {};
  }
  const std::size_t start = static_cast<std::size_t>(headerEnd) + 1;
  if (bytes.size() < start + std::size_t{width} * height * 2) return {};
  std::vector<std::uint16_t> samples(std::size_t{width} * height);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto hi = static_cast<unsigned char>(bytes[start + 2 * i]);
    const auto lo = static_cast<unsigned char>(bytes[start + 2 * i + 1]);
    samples[i] = static_cast<std::uint16_t>(hi << 8 | lo);
  }
  w = width;
  h = height;
  return samples;
}

TEST(LibRawAgreement, UnprocessedRawReadsGeneratedFramesBitExactly) {
  if (zelvatrin::testing::runningOnWindows()) {
    GTEST_SKIP() << "unprocessed_raw is a Linux program (Debian libraw-bin); the Windows "
                    "build cannot start it";
  }
  if (std::string(buildOperatingSystem()) != "Linux" || !pathExists(kUnprocessedRaw)) {
    GTEST_SKIP() << "LibRaw's unprocessed_raw (Debian package libraw-bin) is not installed";
  }
  // LibRaw 0.20 refuses Z-layout frames much smaller than about 300 x 220.
  struct Case {
    std::uint32_t bits, width, height;
  };
  for (const Case& c : {Case{14, 322, 226}, Case{12, 330, 230}}) {
    SCOPED_TRACE(c.bits);
    testing::TempDir dir;
    burstgen::BurstOptions options;
    options.width = c.width;
    options.height = c.height;
    options.bitsPerSample = c.bits;
    const burstgen::GeneratedFrame frame = burstgen::generateFrames(options).front();
    const std::filesystem::path nef =
        dir.write(frame.fileName, std::string(frame.fileBytes.begin(), frame.fileBytes.end()));
    // unprocessed_raw writes <input>.pgm beside the input, without black subtraction.
    const testing::ProgramResult run =
        testing::runProgram(kUnprocessedRaw, {frame.fileName}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    std::uint32_t w = 0, h = 0;
    const auto decoded = readPgm16(testing::readFileBytes(nef.string() + ".pgm"), w, h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    EXPECT_EQ(decoded, frame.samples);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
