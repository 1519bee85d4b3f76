/*
 * Checks LjpegEncoder by decoding its streams with the test decoder and comparing the dimensions,
 * component count, precision, predictor and every sample exactly. Most tests run the round trip on
 * one sample pattern each. The others cover a window read through a row stride, reuse of one
 * encoder across streams, a size bound on smooth content and the Huffman tables themselves.
 */
#include "openengine/dng/ljpeg_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "testsupport/openengine/ljpeg_test_decoder.h"

namespace zelvatrin::openengine {
namespace {

using Samples = std::vector<std::uint16_t>;

Samples flat(std::size_t n, std::uint16_t value) { return Samples(n, value); }

// Keeps the low 16 bits of each generator output, so samples cover the whole 16-bit range; the
// fixed seed makes every run see the same data.
Samples noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Samples s(n);
  for (auto& v : s) v = static_cast<std::uint16_t>(rng());
  return s;
}

// A smooth ramp with a little noise, like a merged photo.
Samples photoLike(std::uint32_t width, std::uint32_t height, std::uint32_t comps) {
  // With a fixed seed, even a 256 × 256 × 3 image peaks at 4000 + 22950 + 12750 + 1400 + 63 =
  // 41163, inside 16 bits.
  std::mt19937 rng(7);
  Samples s(std::size_t{width} * height * comps);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < comps; ++c)
        s[(std::size_t{y} * width + x) * comps + c] =
            static_cast<std::uint16_t>(4000 + 90 * x + 50 * y + 700 * c + rng() % 64);
  return s;
}

// The alternating extremes give differences of exactly -32768 and +32767.
Samples extremes(std::size_t n) {
  Samples s(n);
  // Whole pixels of three samples alternate between all zeros and all 0xFFFF.
  for (std::size_t i = 0; i < n; ++i) s[i] = (i / 3) % 2 ? 0xFFFF : 0;
  return s;
}

struct RoundTripCase {
  const char* name;
  std::uint32_t width, height, comps;
  Samples samples;
};

TEST(LjpegEncoder, RoundTripsEveryCaseWithBothPredictors) {
  // The one-pixel, one-row and one-column cases reach only the first-row or first-column
  // prediction paths; one component checks a single interleaved value per pixel.
  const std::vector<RoundTripCase> cases = {
      {"flat tile", 256, 256, 3, flat(256 * 256 * 3, 1234)},
      {"flat zero", 16, 16, 3, flat(16 * 16 * 3, 0)},
      {"flat maximum", 16, 16, 3, flat(16 * 16 * 3, 0xFFFF)},
      {"full-range noise", 64, 48, 3, noise(64 * 48 * 3, 1)},
      {"extremes", 32, 16, 3, extremes(32 * 16 * 3)},
      {"photo-like", 96, 80, 3, photoLike(96, 80, 3)},
      {"one pixel", 1, 1, 3, noise(3, 2)},
      {"one row", 37, 1, 3, noise(37 * 3, 3)},
      {"one column", 1, 29, 3, noise(29 * 3, 4)},
      {"one component", 33, 17, 1, photoLike(33, 17, 1)},
  };
  for (const auto predictor : {LjpegPredictor::kLeft, LjpegPredictor::kGradient}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " predictor " + std::to_string(int(predictor)));
      std::string stream;
      LjpegEncoder encoder(predictor);
      // A row stride of 0 means the rows are packed, width × components values apart.
      encoder.encode({c.samples.data(), c.width, c.height, c.comps, 0}, stream);
      const auto decoded = testing::decodeLjpeg(stream);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.width, c.width);
      EXPECT_EQ(decoded.height, c.height);
      EXPECT_EQ(decoded.components, c.comps);
      EXPECT_EQ(decoded.precision, 16u);
      EXPECT_EQ(decoded.predictor, static_cast<std::uint32_t>(predictor));
      EXPECT_EQ(decoded.samples, c.samples);
    }
  }
}

TEST(LjpegEncoder, EncodesAWindowOfALargerImageThroughItsRowStride) {
  const Samples image = photoLike(50, 40, 3);
  LjpegEncoder encoder;
  std::string stream;
  // The window starts at row 5, column 7 and steps 150 values per row; each of its 30 rows holds
  // 20 × 3 = 60 values.
  encoder.encode({image.data() + (5 * 50 + 7) * 3, 20, 30, 3, 50 * 3}, stream);
  const auto decoded = testing::decodeLjpeg(stream);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t i = 0; i < 60; ++i)
      ASSERT_EQ(decoded.samples[y * 60 + i], image[((5 + y) * 50 + 7) * 3 + i]);
}

TEST(LjpegEncoder, ReusesItsBuffersAcrossStreams) {
  LjpegEncoder encoder;
  const Samples big = noise(64 * 64 * 3, 9), small = photoLike(8, 8, 3);
  std::string first, second, fresh;
  encoder.encode({big.data(), 64, 64, 3, 0}, first);
  encoder.encode({small.data(), 8, 8, 3, 0}, second);
  LjpegEncoder().encode({small.data(), 8, 8, 3, 0}, fresh);
  // A stream encoded after a larger one must match a fresh encoder's byte for byte, so leftover
  // scratch contents must not reach the output.
  EXPECT_EQ(second, fresh);
}

TEST(LjpegEncoder, CompressesSmoothContent) {
  const Samples image = photoLike(256, 256, 3);
  std::string stream;
  LjpegEncoder().encode({image.data(), 256, 256, 3, 0}, stream);
  // Compares bytes with the sample count, so the stream must average under 8 bits a sample.
  EXPECT_LT(stream.size(), image.size() * 2 / 2);  // well under the raw 16 bits a sample
}

TEST(LjpegHuffmanTable, StaysWithinSixteenBitsAndNeverUsesAllOnes) {
  std::array<std::uint64_t, kLjpegCategories> fibonacci{};
  std::uint64_t a = 1, b = 1;
  // Yields 1, 1, 2, 3, 5, …, a skew whose unlimited optimal code would be deeper than 16 bits, so
  // the length fold has to run.
  for (auto& count : fibonacci) count = a, a += b, std::swap(a, b);
  std::array<std::uint64_t, kLjpegCategories> single{};
  single[0] = 100;
  std::array<std::uint64_t, kLjpegCategories> even{};
  even.fill(10);
  for (const auto& counts : {fibonacci, single, even}) {
    const auto table = buildLjpegHuffmanTable(counts);
    double kraft = 0;
    for (std::size_t s = 0; s < kLjpegCategories; ++s) {
      // A symbol gets a code exactly when its count is nonzero, including when only one symbol is
      // used.
      EXPECT_EQ(table.length[s] > 0, counts[s] > 0) << "symbol " << s;
      if (table.length[s] == 0) continue;
      EXPECT_LE(table.length[s], 16);
      EXPECT_NE(table.code[s], (1u << table.length[s]) - 1) << "all-ones code for " << s;
      kraft += 1.0 / double(1u << table.length[s]);
    }
    // The sum stays below 1 because the reserved all-ones code is left out of the table.
    EXPECT_LT(kraft, 1.0);
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
