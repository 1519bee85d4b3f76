// The DNG's previews on a generator burst: an uncompressed thumbnail in IFD0 and a JPEG in
// its own SubIFD, both over the default crop and rendered through the colour matrix, so
// greys stay neutral and ordered and an orange patch shows orange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "openengine/dng/ljpeg_tile_band.h"
#include "openengine/dng/preview.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"
#include "testsupport/openengine/ppm.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::TempDir;

// Keeps the output path next to the parsed file, since the exiftool check works on the path
// itself.
struct Merged {
  std::string path;
  testing::ReadDng dng;
};

// Writes a 480 × 320 burst of `shots` frames, merges it with the default tiles into merged.dng and
// parses the result. The engine run is an EXPECT, not an ASSERT, so the file is still read and
// callers check dng.ok.
Merged mergeBurst(const TempDir& dir, int shots) {
  burstgen::BurstOptions options;
  options.width = 480;
  options.height = 320;
  options.shots = shots;
  const auto frames = testing::writeTestBurst(dir.path(), options);
  Merged merged{pathToUtf8(dir.file("merged.dng")), {}};
  EXPECT_TRUE(testing::runTestEngine(frames, {merged.path}, kDefaultTileSize, ZELVATRIN_PRM_BIN));
  merged.dng = testing::readDng(zelvatrin::testing::readFileBytes(merged.path));
  return merged;
}

// Mean RGB over the middle third of colour patch `index` (6 × 4 chart in the bottom-left
// sixth of the scene) in a picture of the scene.
std::array<double, 3> patchMean(const std::string& rgb, std::uint32_t width, std::uint32_t height,
                                int index) {
  // The chart spans a third of the width and the lower half of the height. For a 240 × 160
  // picture, pw is 13.3 and ph is 20, so patch 11 (column 5, row 1) centres at x 73.3, y 110.
  const double pw = width / 3.0 / 6, ph = height / 2.0 / 4;
  const double cx = (index % 6 + 0.5) * pw, cy = height / 2.0 + (index / 6 + 0.5) * ph;
  std::array<double, 3> sum{};
  int n = 0;
  // Both bounds are truncated and inclusive, so the box is the patch's middle third: x 71 to 75
  // and y 106 to 113 in that example, 5 × 8 pixels, each counted once in n.
  for (auto y = std::uint32_t(cy - ph / 6); y <= std::uint32_t(cy + ph / 6); ++y)
    for (auto x = std::uint32_t(cx - pw / 6); x <= std::uint32_t(cx + pw / 6); ++x, ++n)
      for (std::size_t c = 0; c < 3; ++c)
        sum[c] += static_cast<unsigned char>(rgb[(std::size_t{y} * width + x) * 3 + c]);
  for (auto& v : sum) v /= std::max(n, 1);
  return sum;
}

// A grey lit by the shot's light has camera values in proportion to the as-shot neutral. After the
// white-balance gains and the matrix, each linear sRGB channel must equal the grey's level within
// 1e-6.
TEST(DngPreview, ColourKeepsBalancedGreysGreyAndTheToneCurveMonotonic) {
  // Z 8 D65 matrix, as-shot neutral of a 2 / 1.5 white balance.
  const PreviewColour colour =
      makePreviewColour({11423, -4564, -1123, -4816, 12895, 2119, -210, 1061, 7282},
                        {0.5, 1.0, 2.0 / 3}, {16000, 16000, 16000});
  for (const double level : {0.05, 0.18, 0.9}) {
    SCOPED_TRACE(level);
    // Camera values of a grey under the shot's light, through the gains.
    const std::array<double, 3> camera{level * 0.5 * 16000, level * 16000, level * 2.0 / 3 * 16000};
    const auto srgb = cameraToLinearSrgb(
        colour,
        {camera[0] * colour.gains[0], camera[1] * colour.gains[1], camera[2] * colour.gains[2]});
    for (const double v : srgb) EXPECT_NEAR(v, level, 1e-6);
  }
  // The display curve pins 0 to 0 and 1 to 255, and it must never fall across 101 evenly spaced
  // inputs.
  EXPECT_EQ(displayValue(0.0), 0);
  EXPECT_EQ(displayValue(1.0), 255);
  for (int i = 1; i <= 100; ++i) EXPECT_GE(displayValue(i / 100.0), displayValue((i - 1) / 100.0));
}

TEST(DngPreview, SizesFollowTheDefaultCrop) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    CropArea crop;
    std::uint32_t previewWidth, previewHeight, thumbWidth, thumbHeight;
  };
  // A 2984 × 1992 crop is halved to 1492 × 996 with a 248 × 166 thumbnail, and a 10-row strip is
  // halved to 5 rows with a one-row thumbnail. A crop reaching past the image edge falls back to
  // the whole image.
  const Case cases[] = {
      {"small merge at full size", 900, 600, {}, 900, 600, 225, 150},
      {"crop halved to about 1024", 3000, 2000, {8, 4, 2984, 1992}, 1492, 996, 248, 166},
      {"crop outside the image is ignored", 640, 480, {600, 0, 100, 10}, 640, 480, 213, 160},
      {"thin strip keeps a row", 2100, 10, {}, 1050, 5, 210, 1},
  };
  // Identity matrix, unit neutral and unit white level over all-zero rows, so only the output
  // sizes matter here.
  const PreviewColour colour =
      makePreviewColour({10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, {1, 1, 1}, {1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewBuilder builder(c.width, c.height, c.crop, colour);
    const std::vector<std::uint16_t> rows(std::size_t{c.width} * 3 * c.height, 0);
    builder.addRows(rows.data(), c.height);
    builder.finish();
    EXPECT_EQ(builder.preview().width, c.previewWidth);
    EXPECT_EQ(builder.preview().height, c.previewHeight);
    EXPECT_EQ(builder.preview().pixels.size(), std::size_t{c.previewWidth} * c.previewHeight * 3);
    EXPECT_EQ(builder.thumbnail().width, c.thumbWidth);
    EXPECT_EQ(builder.thumbnail().height, c.thumbHeight);
    EXPECT_EQ(builder.thumbnail().pixels.size(), std::size_t{c.thumbWidth} * c.thumbHeight * 3);
  }
}

TEST(DngPreview, ThumbnailAndJpegPreviewSitWhereReadersLook) {
  TempDir dir;
  const Merged merged = mergeBurst(dir, 4);
  ASSERT_TRUE(merged.dng.ok) << merged.dng.error;
  const auto& ifd0 = merged.dng.ifd0;
  // NewSubfileType 1 marks IFD0 as a reduced-resolution image, its longer side is at most 256, and
  // PreviewColorSpace 2 is sRGB.
  EXPECT_EQ(ifd0.numbers(254), std::vector<std::int64_t>{1});
  EXPECT_LE(std::max(ifd0.numbers(256).at(0), ifd0.numbers(257).at(0)), 256);
  EXPECT_EQ(ifd0.numbers(50970), std::vector<std::int64_t>{2});
  const auto& preview = merged.dng.preview;
  // The preview SubIFD must be reduced resolution, JPEG compressed (7), YCbCr (6), three samples
  // per pixel and sRGB.
  const std::vector<std::pair<std::uint16_t, std::int64_t>> expected = {
      {254, 1}, {259, 7}, {262, 6}, {277, 3}, {50970, 2}};
  for (const auto& [tag, value] : expected) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(preview.numbers(tag), std::vector<std::int64_t>{value});
  }
  // The preview covers the default crop at full size (it is under 1024 pixels here).
  EXPECT_EQ(preview.numbers(256), merged.dng.raw.numbers(50720).size() == 2
                                      ? std::vector<std::int64_t>{merged.dng.raw.numbers(50720)[0]}
                                      : std::vector<std::int64_t>{});
  ASSERT_GT(merged.dng.previewJpeg.size(), 4u);
  // FF D8 and FF D9 are the JPEG start and end markers, so the stored bytes form one whole stream.
  EXPECT_EQ(merged.dng.previewJpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(merged.dng.previewJpeg.substr(merged.dng.previewJpeg.size() - 2), "\xFF\xD9");

  if (zelvatrin::testing::runningOnWindows() || testing::findOnPath("exiftool").empty())
    GTEST_SKIP() << "exiftool (Debian libimage-exiftool-perl) is not available";
  const std::string extracted = pathToUtf8(dir.file("preview.jpg"));
  const std::string command =
      "exiftool -b -PreviewImage '" + merged.path + "' > '" + extracted + "'";
  // The bytes exiftool extracts as PreviewImage must equal the stored stream exactly, which shows
  // that the preview's offset and size point at it.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(zelvatrin::testing::readFileBytes(extracted) == merged.dng.previewJpeg)
      << "exiftool -b -PreviewImage does not return the JPEG preview";
}

TEST(DngPreview, ThumbnailShowsNeutralOrderedGreysAndTrueColours) {
  TempDir dir;
  const Merged merged = mergeBurst(dir, 4);
  ASSERT_TRUE(merged.dng.ok) << merged.dng.error;
  const auto w = static_cast<std::uint32_t>(merged.dng.ifd0.numbers(256).at(0));
  const auto h = static_cast<std::uint32_t>(merged.dng.ifd0.numbers(257).at(0));
  // Starts above any 8-bit value, so the first grey passes the ordering check.
  double previous = 256;
  for (int patch = 18; patch < 24; ++patch) {  // white to black
    SCOPED_TRACE("grey patch " + std::to_string(patch));
    // Patches 18 to 23 are the chart's bottom row. Each must keep its three channels within 8
    // levels of one another and a green mean below that of the brighter patch before it.
    const auto m = patchMean(merged.dng.previewPixels, w, h, patch);
    EXPECT_LE(*std::max_element(m.begin(), m.end()) - *std::min_element(m.begin(), m.end()), 8.0);
    EXPECT_LT(m[1], previous);
    previous = m[1];
  }
  // The orange patch: strong red, half as much green, almost no blue.
  const auto orange = patchMean(merged.dng.previewPixels, w, h, 11);
  EXPECT_GT(orange[0], 200);
  EXPECT_GT(orange[0] - orange[1], 60);
  EXPECT_LT(orange[2], 60);
}

}  // namespace
}  // namespace zelvatrin::openengine
