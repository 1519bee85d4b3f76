// The engine's lossless JPEG DNGs against its uncompressed ones on a generator burst:
// the same samples, read by our own reader and by LibRaw, in a much smaller file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "openengine/dng/ljpeg_tile_band.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"
#include "platform/text.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::TempDir;

// The paths of the two DNGs merged from the same burst.
struct Outputs {
  std::string plain, compressed;
};

// Merges one 320×240 generator burst twice, with tile size 0 for uncompressed strips and
// kDefaultTileSize for lossless JPEG tiles. Its failures are EXPECTs, so the caller goes on and
// fails on reading the files instead.
Outputs mergeBothWays(const TempDir& dir, int shots) {
  burstgen::BurstOptions options;
  options.width = 320;
  options.height = 240;
  options.shots = shots;
  const auto frames = testing::writeTestBurst(dir.path(), options);
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(shots));
  Outputs out{pathToUtf8(dir.file("plain.dng")), pathToUtf8(dir.file("compressed.dng"))};
  EXPECT_TRUE(testing::runTestEngine(frames, {out.plain}, 0, ZELVATRIN_PRM_BIN));
  EXPECT_TRUE(
      testing::runTestEngine(frames, {out.compressed}, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  return out;
}

// dcraw_emu's 16-bit linear PPM of a DNG, "" when it wrote none (it exits 0 even then).
std::string libRawImage(const TempDir& dir, const std::string& dng, const std::string& name) {
  const std::string ppm = pathToUtf8(dir.file(name));
  // Both files are decoded with the same fixed options, so any difference in the PPMs can only
  // come from the raw data.
  const std::string command =
      "dcraw_emu -4 -o 0 -r 1 1 1 1 -Z '" + ppm + "' '" + dng + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return zelvatrin::testing::readFileBytes(ppm);
}

// Bytes of the raw image's tiles or strips.
std::int64_t rawImageBytes(const std::string& dng) {
  const auto read = testing::readDng(zelvatrin::testing::readFileBytes(dng));
  EXPECT_TRUE(read.ok) << read.error;
  std::int64_t total = 0;
  for (const auto tag : {std::uint16_t{279}, std::uint16_t{325}})
    for (const auto n : read.raw.numbers(tag)) total += n;
  return total;
}

// Uses the shell's command -v, so the check does not depend on dcraw_emu's own exit codes.
bool haveDcrawEmu() { return std::system("command -v dcraw_emu >/dev/null 2>&1") == 0; }

// Compression 1 means uncompressed and 7 lossless JPEG; the samples must match exactly because the
// tiles are lossless.
TEST(CompressedDng, HoldsTheSamplesOfTheUncompressedOne) {
  for (const int shots : {4, 16}) {
    SCOPED_TRACE(std::to_string(shots) + " shots");
    TempDir dir;
    const auto out = mergeBothWays(dir, shots);
    const auto plain = testing::readDngRawImage(out.plain);
    const auto compressed = testing::readDngRawImage(out.compressed);
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_TRUE(compressed.ok) << compressed.error;
    EXPECT_EQ(plain.compression, 1u);
    EXPECT_EQ(compressed.compression, 7u);
    EXPECT_EQ(compressed.tileWidth % 16, 0u);
    EXPECT_EQ(compressed.width, plain.width);
    EXPECT_EQ(compressed.rgb, plain.rgb);
  }
}

// The ratio is recorded as a test property, so the measured value shows in the report even when
// the check passes.
TEST(CompressedDng, TakesAtMostSeventyPercentOfTheUncompressedSizeOnAGeneratorScene) {
  for (const int shots : {4, 8, 16}) {
    SCOPED_TRACE(std::to_string(shots) + " shots");
    TempDir dir;
    const auto out = mergeBothWays(dir, shots);
    // The raw image's bytes: both files carry the same previews and metadata besides.
    const double ratio = double(rawImageBytes(out.compressed)) / double(rawImageBytes(out.plain));
    RecordProperty("size_ratio_" + std::to_string(shots), std::to_string(ratio));
    EXPECT_LE(ratio, 0.70);
  }
}

// The size floor guards against LibRaw writing nothing for both files, which would make the two
// empty strings compare equal.
TEST(CompressedDng, LibRawReadsTheSameValuesFromBoth) {
  if (!haveDcrawEmu()) GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
  TempDir dir;
  const auto out = mergeBothWays(dir, 16);
  const std::string plain = libRawImage(dir, out.plain, "plain.ppm");
  const std::string compressed = libRawImage(dir, out.compressed, "compressed.ppm");
  ASSERT_GT(plain.size(), 100000u) << "LibRaw wrote no image for the uncompressed DNG";
  EXPECT_TRUE(plain == compressed) << "LibRaw decodes the lossless JPEG tiles differently";
}

}  // namespace
}  // namespace zelvatrin::openengine
