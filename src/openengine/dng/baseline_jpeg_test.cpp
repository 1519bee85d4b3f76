// The preview's JPEG encoder against a real decoder (djpeg from libjpeg-turbo): a table of
// sizes and contents round-trips within a quality bound, and random images at random
// qualities always decode without a warning.
#include "openengine/dng/baseline_jpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "testsupport/openengine/ppm.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::TempDir;

// warnings holds djpeg's stderr, and rgb the binary pixel bytes after the PPM header.
struct Decoded {
  bool ok = false;
  std::string warnings;
  std::uint32_t width = 0, height = 0;
  std::string rgb;
};

// djpeg's 8-bit PPM of `jpeg`; ok only with exit code 0 and a PPM of the right kind.
Decoded decodeWithDjpeg(const TempDir& dir, const std::string& jpeg) {
  // The names are fixed, so each call overwrites the previous call's files when a test reuses one
  // TempDir.
  const std::string in = pathToUtf8(dir.file("in.jpg"));
  const std::string out = pathToUtf8(dir.file("out.ppm"));
  const std::string err = pathToUtf8(dir.file("err.txt"));
  std::ofstream(in, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  Decoded d;
  // The paths are single-quoted for the shell, and stderr goes to a file so the tests can require
  // it to be empty.
  const std::string command = "djpeg -pnm -outfile '" + out + "' '" + in + "' 2>'" + err + "'";
  const bool ran = std::system(command.c_str()) == 0;
  d.warnings = zelvatrin::testing::readFileBytes(err);
  const std::string bytes = zelvatrin::testing::readFileBytes(out);
  unsigned w = 0, h = 0, maxValue = 0;
  int consumed = 0;
  char magic[3] = {};
  // %n records how many bytes the header took up to the maximum value; the +1 below skips the
  // single whitespace byte that separates it from the binary data.
  if (!ran ||
      std::sscanf(bytes.c_str(), "%2s %u %u %u%n", magic, &w, &h, &maxValue, &consumed) != 4 ||
      std::string(magic) != "P6" || maxValue != 255)
    return d;
  d.rgb = bytes.substr(static_cast<std::size_t>(consumed) + 1);
  d.width = w, d.height = h;
  // A short or long pixel payload makes the decode fail even when djpeg exits with 0.
  d.ok = d.rgb.size() == std::size_t{w} * h * 3;
  return d;
}

// PSNR in dB over every sample of a; identical images give 99 instead of an infinite value. For
// example, a mean squared error of 1 gives about 48.1.
double psnr(const std::vector<std::uint8_t>& a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double e = double(a[i]) - double(static_cast<unsigned char>(b[i]));
    sum += e * e;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

enum class Content { kFlat, kGradient, kColourBars, kNoise };

// Flat uses a constant per channel. Gradient is a horizontal ramp scaled by (c + 1) / 3 plus a
// ripple of y % 7; the max with 1 avoids a division by zero when w is 1. Colour bars are 16-pixel
// stripes with each channel high in every third stripe, offset by channel. Noise draws from
// random, so it shifts the generator for every later draw.
std::vector<std::uint8_t> makeImage(std::uint32_t w, std::uint32_t h, Content content,
                                    std::mt19937& random) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) {
        int v = 0;
        if (content == Content::kFlat) v = 40 + 70 * int(c);
        if (content == Content::kGradient)
          v = int((x * 255) / std::max(1u, w - 1) * (c + 1) / 3 + y % 7);
        if (content == Content::kColourBars) v = ((x / 16 + c) % 3 == 0) ? 230 : 20;
        if (content == Content::kNoise) v = int(random() % 256);
        rgb[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
  return rgb;
}

// djpeg is a Linux program (Debian libjpeg-turbo-progs); the Windows build's tests skip it.
bool haveDjpeg() {
  return !zelvatrin::testing::runningOnWindows() && !testing::findOnPath("djpeg").empty();
}

// Every case is encoded at quality 90; the PSNR bound drops for colour bars and noise because
// their sharp edges and high frequencies lose more to quantisation.
TEST(BaselineJpeg, RoundTripsThroughDjpegWithinItsQuality) {
  if (!haveDjpeg()) GTEST_SKIP() << "djpeg (Debian libjpeg-turbo-progs) is not available";
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Content content;
    double minimumPsnr;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, Content::kFlat, 40},
      {"flat 8x8", 8, 8, Content::kFlat, 40},
      {"gradient odd size", 37, 21, Content::kGradient, 34},
      {"gradient wide", 300, 17, Content::kGradient, 34},
      {"colour bars", 64, 48, Content::kColourBars, 28},
      {"noise", 33, 33, Content::kNoise, 20},
  };
  // A fixed seed keeps the noise case the same on every run.
  std::mt19937 random(7);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rgb = makeImage(c.width, c.height, c.content, random);
    const std::string jpeg = encodeBaselineJpeg(rgb.data(), c.width, c.height, 90);
    const Decoded d = decodeWithDjpeg(dir, jpeg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.warnings, "");
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_GE(psnr(rgb, d.rgb), c.minimumPsnr);
  }
}

// Sizes from 1 to 70 on each side include many that are not multiples of 8, so edge replication is
// exercised. Qualities 1..100 reach both branches of scaledQuant, including quality 1, where every
// table entry clamps to 255, and quality 100, where every entry is 1.
TEST(BaselineJpeg, RandomImagesAtRandomQualitiesDecodeWithoutWarnings) {
  if (!haveDjpeg()) GTEST_SKIP() << "djpeg (Debian libjpeg-turbo-progs) is not available";
  std::mt19937 random(2024);
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    const auto w = static_cast<std::uint32_t>(1 + random() % 70),
               h = static_cast<std::uint32_t>(1 + random() % 70);
    const auto content = static_cast<Content>(random() % 4);
    const int quality = 1 + int(random() % 100);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " q" + std::to_string(quality));
    const auto rgb = makeImage(w, h, content, random);
    const Decoded d = decodeWithDjpeg(dir, encodeBaselineJpeg(rgb.data(), w, h, quality));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.warnings, "");
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
  }
}

// 70000 exceeds the 16-bit SOF0 field; a null pointer is refused before any pixel is read.
TEST(BaselineJpeg, RefusesEmptyAndOversizedImages) {
  const std::uint8_t pixel[3] = {1, 2, 3};
  EXPECT_EQ(encodeBaselineJpeg(pixel, 0, 1, 90), "");
  EXPECT_EQ(encodeBaselineJpeg(pixel, 1, 0, 90), "");
  EXPECT_EQ(encodeBaselineJpeg(pixel, 70000, 1, 90), "");
  EXPECT_EQ(encodeBaselineJpeg(nullptr, 1, 1, 90), "");
}

}  // namespace
}  // namespace zelvatrin::openengine
