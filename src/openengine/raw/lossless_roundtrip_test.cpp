/*
 * Round-trip tests of the Nikon lossless decoder against the burst generator's encoder, plus one
 * test of the 14-bit packed decoder. Synthetic samples of three textures are encoded and then
 * decoded in three ways: from memory, through a piece-by-piece reader that can be made to fail,
 * and inside a complete generated NEF whose metadata is checked as well. A DecodeWatch test checks
 * row counting and stopping. packRows packs strips by hand so that decodePacked14 can be compared
 * with the original samples.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "openengine/raw/lossless_decoder.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "openengine/raw/packed_decoder.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/lossless_encoder.h"

namespace zelvatrin::openengine {
namespace {

enum class Texture { Smooth, FullRange, Flat };

// Smooth data takes the short-code path; full-range noise forces 13- and 14-bit differences
// (codes that do not fit the lookup step); flat data is all zero differences after the seed.
std::vector<std::uint16_t> makeSamples(std::uint32_t w, std::uint32_t h, std::uint32_t bits,
                                       Texture texture) {
  // The seed is derived from the size and depth, so each case draws fixed but different values.
  std::mt19937 rng(w * 7919u + h + bits);
  const std::uint32_t top = (1u << bits) - 1;
  std::vector<std::uint16_t> samples(std::size_t{w} * h);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint64_t v = 0;
    // A quarter of full scale plus 3 per column, 2 per row and 0..8 of noise. For example, at 14
    // bits, column 10 of row 2 starts from 4095 + 30 + 4.
    if (texture == Texture::Smooth) v = (top / 4) + (i % w) * 3 + (i / w) * 2 + rng() % 9;
    // This draws 16 bits and relies on the clamp below. At 12 bits most draws exceed 4095 and
    // become exactly top.
    if (texture == Texture::FullRange) v = rng() & 0xFFFF;
    if (texture == Texture::Flat) v = 2048;
    // Every texture is clamped to top, so no sample exceeds what the given depth can hold.
    samples[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(v, top));
  }
  if (texture == Texture::FullRange) {
    samples[0] = static_cast<std::uint16_t>(top);  // the largest difference from the seed
    // Column 1 starts its own chain, so it gets the opposite extreme.
    samples[1] = 0;
  }
  return samples;
}

struct RoundTripCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bits;
  Texture texture;
};

TEST(LosslessRoundTrip, DecoderReturnsExactlyWhatTheEncoderWrote) {
  // The cases cover both depths and odd widths, which leave one trailing column per row for the
  // single-sample tail. With one column only the chain-start loop runs, alternating between the
  // two chains by row parity. Flat data is also included.
  const RoundTripCase kCases[] = {
      {"14-bit smooth", 64, 48, 14, Texture::Smooth},
      {"14-bit full range", 64, 48, 14, Texture::FullRange},
      {"12-bit smooth", 64, 48, 12, Texture::Smooth},
      {"12-bit full range", 64, 48, 12, Texture::FullRange},
      {"odd width 14-bit", 37, 9, 14, Texture::FullRange},
      {"odd width 12-bit", 33, 7, 12, Texture::Smooth},
      {"one column", 1, 5, 14, Texture::FullRange},
      {"flat", 16, 4, 14, Texture::Flat},
  };
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto samples = makeSamples(c.width, c.height, c.bits, c.texture);
    const auto strip = burstgen::encodeNikonLossless(samples, c.width, c.height, c.bits);
    CfaImage image;
    const std::string error =
        decodeNikonLossless(tiff::ByteView(strip.data(), strip.size()),
                            {c.width, c.height, c.bits, burstgen::kZPredictors}, image);
    ASSERT_EQ(error, "");
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.samples, samples);
  }
}

TEST(LosslessRoundTrip, WatchCountsRowsAndStopsTheDecode) {
  const std::uint32_t width = 64, height = 48;
  const auto samples = makeSamples(width, height, 14, Texture::Smooth);
  const auto strip = burstgen::encodeNikonLossless(samples, width, height, 14);
  // The same strip and parameters are decoded twice; only the watch's stop flag differs between
  // the runs.
  const LosslessParams params{width, height, 14, burstgen::kZPredictors};
  std::atomic<std::uint64_t> rows{0};
  std::atomic<bool> stop{false};
  CfaImage image;
  EXPECT_EQ(decodeNikonLossless(tiff::ByteView(strip.data(), strip.size()), params, image,
                                {&stop, &rows}),
            "");
  // A full decode reports each of the 48 rows once.
  EXPECT_EQ(rows.load(), height);
  // The stop is set before the decode starts.
  stop = true;
  rows = 0;
  EXPECT_EQ(decodeNikonLossless(tiff::ByteView(strip.data(), strip.size()), params, image,
                                {&stop, &rows}),
            kDecodeStopped);
  EXPECT_EQ(rows.load(), 1u);  // a stop is heard after the row in hand
}

// A strip read piece by piece (several window refills, a sample's bits split across two
// pieces) decodes like the whole strip in memory; a failing read is named as such.
TEST(LosslessRoundTrip, StripReadInPiecesDecodesLikeTheWholeStrip) {
  const std::uint32_t width = 1536, height = 1200;  // full-range noise: about 3 MiB of strip
  const auto samples = makeSamples(width, height, 14, Texture::FullRange);
  const auto strip = burstgen::encodeNikonLossless(samples, width, height, 14);
  // The strip is over 2 MiB and the window is at most 1 MiB, so the decode needs at least three
  // reads.
  ASSERT_GT(strip.size(), 2u << 20);
  const LosslessParams params{width, height, 14, burstgen::kZPredictors};
  struct Case {
    std::size_t failAt;  // strip offset whose read fails; SIZE_MAX = none
    std::string error;
  };
  // With failAt at 1 MiB + 5, the first read of 1 MiB ends at or before failAt and succeeds. The
  // next read asks for almost another MiB, runs past failAt and fails, so the decode names the
  // failed read.
  for (const Case& c : {Case{SIZE_MAX, ""}, Case{(1u << 20) + 5, "raw strip cannot be read"}}) {
    std::size_t offset = 0, reads = 0;
    const StripPieceReader read = [&](std::uint8_t* buffer, std::size_t length) {
      ++reads;
      // A read running past the strip is refused too, so asking for bytes beyond stripBytes would
      // show up as an error.
      if (offset + length > c.failAt || offset + length > strip.size()) return false;
      std::copy(strip.begin() + static_cast<std::ptrdiff_t>(offset),
                strip.begin() + static_cast<std::ptrdiff_t>(offset + length), buffer);
      offset += length;
      return true;
    };
    CfaImage image;
    EXPECT_EQ(decodeNikonLossless(strip.size(), read, params, image), c.error);
    if (c.error.empty()) {
      EXPECT_GE(reads, 3u);
      // An offset equal to the strip size shows that every byte was requested exactly once, in
      // order.
      EXPECT_EQ(offset, strip.size());
      // Using == inside EXPECT_TRUE reports a mismatch without printing both vectors of about 1.8
      // million samples.
      EXPECT_TRUE(image.samples == samples);
    }
  }
}

TEST(LosslessRoundTrip, GeneratedFrameFileDecodesWithItsMetadata) {
  for (std::uint32_t bits : {12u, 14u}) {
    SCOPED_TRACE(bits);
    burstgen::BurstOptions options;
    options.width = 66;
    options.height = 44;
    options.bitsPerSample = bits;
    // Four shots numbered from 103 make the third frame DSC_0105. Its burst shot number is 3, so
    // it counts from 1.
    options.shots = 4;
    options.firstNumber = 103;
    const auto frames = burstgen::generateFrames(options);
    ASSERT_EQ(frames.size(), 4u);
    const burstgen::GeneratedFrame& shot3 = frames[2];
    NefFrame frame;
    const FrameReadResult result =
        readNefBytes(tiff::ByteView(shot3.fileBytes.data(), shot3.fileBytes.size()), shot3.fileName,
                     frame, true);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(shot3.fileName, "DSC_0105.NEF");
    EXPECT_EQ(frame.make, "NIKON CORPORATION");
    EXPECT_EQ(frame.model, "NIKON Z 8");
    EXPECT_EQ(frame.bitsPerSample, bits);
    EXPECT_EQ(frame.cfa.samples, shot3.samples);
    // The 12-bit black level is the 14-bit value divided by 4: 1008 / 4 = 252.
    const std::uint16_t black = bits == 12 ? 252 : 1008;
    EXPECT_EQ(frame.blackLevel, (std::array<std::uint16_t, 4>{black, black, black, black}));
    EXPECT_DOUBLE_EQ(frame.whiteBalanceRed, 2.0);
    EXPECT_DOUBLE_EQ(frame.whiteBalanceBlue, 1.5);
    // The crop trims 8 columns and 4 rows on each side: 66 − 16 = 50 and 44 − 8 = 36.
    EXPECT_EQ(frame.crop.left, 8u);
    EXPECT_EQ(frame.crop.top, 4u);
    EXPECT_EQ(frame.crop.width, 50u);
    EXPECT_EQ(frame.crop.height, 36u);
    EXPECT_TRUE(frame.burst.present);
    EXPECT_EQ(frame.burst.shotNumber, 3u);
    EXPECT_TRUE(frame.burst.pixelShift);
    // Bits 5 to 18 of burstStart hold the first number of the burst, 103.
    EXPECT_EQ((frame.burst.burstStart >> 5) & 0x3FFF, 103u);
  }
}

// Packs samples the way older Z bodies store uncompressed 14-bit raw.
std::vector<std::uint8_t> packRows(const std::vector<std::uint16_t>& samples, std::uint32_t w,
                                   std::uint32_t h) {
  // packed14StripBytes for one row gives the row stride, so every row starts on its own boundary.
  const std::uint64_t stride = packed14StripBytes(w, 1);
  std::vector<std::uint8_t> strip(stride * h, 0);
  for (std::uint32_t row = 0; row < h; ++row) {
    for (std::uint32_t col = 0; col < w; ++col) {
      // Samples are packed LSB first at 14 bits per column: bit b of column col goes to bit
      // (col·14 + b) % 8 of byte (col·14 + b) / 8. For example, column 1 starts at bit 6 of byte
      // 1.
      const std::uint64_t bit = std::uint64_t{col} * 14;
      const std::uint32_t v = samples[std::size_t{row} * w + col];
      for (int b = 0; b < 14; ++b) {
        const std::uint64_t at = row * stride + (bit + static_cast<std::uint64_t>(b)) / 8;
        strip[at] = static_cast<std::uint8_t>(
            strip[at] | ((v >> b) & 1) << ((bit + static_cast<std::uint64_t>(b)) % 8));
      }
    }
  }
  return strip;
}

TEST(PackedDecoder, UnpacksFourteenBitRowsPaddedToSixteenBytes) {
  // Rows of 16, 13 and 4 samples need 28, 23 and 7 bytes and are padded to a multiple of 16.
  for (std::uint32_t w : {16u, 13u, 4u}) {
    SCOPED_TRACE(w);
    const auto samples = makeSamples(w, 3, 14, Texture::FullRange);
    const auto strip = packRows(samples, w, 3);
    EXPECT_EQ(strip.size() % 16, 0u);
    CfaImage image;
    ASSERT_EQ(decodePacked14(tiff::ByteView(strip.data(), strip.size()), w, 3, image), "");
    EXPECT_EQ(image.samples, samples);
    CfaImage cut;
    // A strip one byte short must be refused, not decoded with a missing tail.
    EXPECT_NE(decodePacked14(tiff::ByteView(strip.data(), strip.size() - 1), w, 3, cut), "");
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
