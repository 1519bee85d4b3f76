/*
 * Tests that frames which are damaged or not supported are refused with a one-line error instead
 * of being decoded. Each case builds a 40×24 frame with the burst generator and then changes it in
 * one place: the compression record, the first strip bytes, the decoder parameters, the
 * Compression tag or the file length. decode() reads every case under the same file name, so the
 * error prefix can be checked. Other tests cut or randomly damage a frame, feed truncated lossless
 * strips straight to the decoder, and check that the Nikon lossless Huffman tables have no
 * zero-length lookup entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "openengine/raw/lossless_decoder.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "openengine/raw/nikon_huffman.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/lossless_encoder.h"

namespace zelvatrin::openengine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// With the default value the frame reaches the lossless strip decoder, as the all-ones case shows;
// 13 and 14 are refused before that.
Bytes smallFrame(std::uint16_t nefCompression = 3) {
  burstgen::BurstOptions options;
  options.width = 40;
  options.height = 24;
  options.nefCompression = nefCompression;
  return burstgen::generateFrames(options).front().fileBytes;
}

// Position of the first occurrence of `pattern`; the tests only patch patterns that exist.
std::size_t find(const Bytes& bytes, const Bytes& pattern) {
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  EXPECT_NE(at, bytes.end());
  return static_cast<std::size_t>(at - bytes.begin());
}

// The raw IFD's StripOffsets entry: tag 0x0111, LONG, count 1, then the offset.
std::size_t stripOffset(const Bytes& file) {
  const std::size_t entry = find(file, {0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00});
  // The offset is assembled low byte first. Byte 11 is widened to size_t before the 24-bit shift,
  // so it is not shifted as an int into the sign bit. For example, bytes 00 02 00 00 give 512.
  return static_cast<std::size_t>(file[entry + 8] | file[entry + 9] << 8 | file[entry + 10] << 16) |
         static_cast<std::size_t>(file[entry + 11]) << 24;
}

FrameReadResult decode(const Bytes& file) {
  NefFrame frame;
  // The metadata test below passes false and gets success with no samples; passing true here makes
  // a refusal of the pixel data show in the result.
  return readNefBytes(tiff::ByteView(file.data(), file.size()), "DSC_0001.NEF", frame, true);
}

struct RefusalCase {
  const char* name;
  Bytes file;
  const char* expected;  // part of the one-line error
};

// Each case patches its own fresh frame, so every refusal comes from exactly one fault.
std::vector<RefusalCase> refusalCases() {
  std::vector<RefusalCase> cases;
  // Both values are refused as high efficiency. Value 13 expects the message naming the NEF
  // record; value 14 expects the variant with an asterisk after "raw".
  cases.push_back({"0x0051 says high efficiency", smallFrame(13), "high-efficiency raw (NEF"});
  cases.push_back({"0x0051 says high efficiency*", smallFrame(14), "high-efficiency raw*"});
  Bytes jpegXs = smallFrame();
  // Only the first four strip bytes are overwritten, so the refusal has to come from the strip's
  // opening markers and not from metadata.
  std::copy_n(Bytes{0xFF, 0x10, 0xFF, 0x50}.begin(), 4,
              jpegXs.begin() + static_cast<std::ptrdiff_t>(stripOffset(jpegXs)));
  cases.push_back({"strip opens with JPEG XS markers", jpegXs, "high-efficiency raw (JPEG XS"});
  Bytes allOnes = smallFrame();
  // Filling from the strip start to the end of the file with 0xFF drives the first decoded values
  // outside 0 .. 2^bits − 1, so the failure is reported in row 0.
  std::fill(allOnes.begin() + static_cast<std::ptrdiff_t>(stripOffset(allOnes)), allOnes.end(),
            0xFF);
  cases.push_back(
      {"strip of all ones leaves the value range", allOnes, "corrupt compressed data in row 0"});
  Bytes lossy = smallFrame();
  // This works only because the first match of the pattern lies inside the decoder parameters; its
  // first byte is replaced.
  lossy[find(lossy, {0x46, 0x30, 0x00, 0x08})] = 0x44;
  cases.push_back({"lossy decoder parameters", lossy, "lossy Nikon compression"});
  Bytes otherCompression = smallFrame();
  const std::size_t c =
      find(otherCompression, {0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x99, 0x87});
  otherCompression[c + 8] = 7;
  otherCompression[c + 9] = 0;
  cases.push_back({"JPEG compression", otherCompression, "raw compression 7 with 14 bits"});
  Bytes cut = smallFrame();
  // This relies on the strip ending the file, so that one byte fewer puts the strip's declared end
  // past the file.
  cut.resize(cut.size() - 1);
  cases.push_back({"strip runs past the end of the file", cut, "is not inside the file"});
  return cases;
}

TEST(FrameRefusal, EachRefusalIsOneLineNamingTheFileAndReason) {
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    const FrameReadResult result = decode(c.file);
    EXPECT_FALSE(result.ok);
    // rfind with position 0 can only match at index 0, so this is a prefix test.
    EXPECT_EQ(result.error.rfind("DSC_0001.NEF: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos);
  }
}

// Even for a refused compression value, a read with false still succeeds and fills the model, but
// leaves the samples empty.
TEST(FrameRefusal, RefusedFramesStillGiveTheirMetadata) {
  NefFrame frame;
  const Bytes file = smallFrame(13);
  EXPECT_TRUE(readNefBytes(tiff::ByteView(file.data(), file.size()), "a.NEF", frame, false).ok);
  EXPECT_EQ(frame.model, "NIKON Z 8");
  EXPECT_TRUE(frame.cfa.samples.empty());
}

TEST(FrameRefusal, TruncatedStreamsFailInsteadOfReadingOn) {
  // The samples are mostly flat at 3000, with every third one set to i % 16000, so short and long
  // difference codes are mixed.
  std::vector<std::uint16_t> samples(64 * 16, 3000);
  for (std::size_t i = 0; i < samples.size(); i += 3)
    samples[i] = static_cast<std::uint16_t>(i % 16000);
  const Bytes strip = burstgen::encodeNikonLossless(samples, 64, 16, 14);
  // Empty, one byte, half and all but two bytes. The decoder feeds zeros past the data and only
  // checks afterwards whether it overran, so every cut must still end in an error.
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, strip.size() / 2, strip.size() - 2}) {
    SCOPED_TRACE(keep);
    CfaImage image;
    const std::string error = decodeNikonLossless(tiff::ByteView(strip.data(), keep),
                                                  {64, 16, 14, burstgen::kZPredictors}, image);
    EXPECT_NE(error, "");
  }
}

TEST(FrameRefusal, CutOrDamagedFilesNeverCrash) {
  const Bytes original = smallFrame();
  // The loop stops below the full size, so every prefix it tries is genuinely cut.
  for (std::size_t keep = 0; keep < original.size(); keep += 7) {
    Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_FALSE(decode(cut).ok);
  }
  // The fixed seed makes the 400 rounds of three random byte overwrites the same on every run.
  // Damage to unused bytes may still decode, so only failures are checked, and only for their
  // prefix.
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = original;
    for (int flips = 0; flips < 3; ++flips) {
      damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    }
    const FrameReadResult result = decode(damaged);
    if (!result.ok) {
      EXPECT_EQ(result.error.rfind("DSC_0001.NEF: ", 0), 0u);
    }
  }
}

// nextDifference indexes the table with any peeked bits and consumes the entry's length. A zero
// length would stall the stream, so every entry must be non-zero.
TEST(NikonHuffman, LosslessTreesAreCompleteCodesTheDecoderNeedsNoInvalidCheckFor) {
  for (int tree : {2, 5}) {
    SCOPED_TRACE(tree);
    const LosslessTable table = buildLosslessTable(tree);
    for (const LookupEntry& e : table.entries) ASSERT_GT(e.length, 0);
  }
  // The canonical codes of tree 5 as the camera writes them.
  const auto codes = canonicalCodes(nikonTree(5));
  ASSERT_EQ(codes.size(), 15u);
  EXPECT_EQ(codes[0].symbol, 7);
  EXPECT_EQ(codes[0].length, 2);
  EXPECT_EQ(codes[14].symbol, 14);
  EXPECT_EQ(codes[14].bits, 0xFFu);
  EXPECT_EQ(codes[14].length, 8);
}

}  // namespace
}  // namespace zelvatrin::openengine
