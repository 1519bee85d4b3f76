#pragma once
// Lossless JPEG (ITU T.81 process 14, SOF3) for the DNG's compressed tiles: 16-bit samples,
// several components interleaved pixel by pixel, one Huffman table shared by all of them
// and optimised for the tile. Debian's libjpeg has no lossless encoder, hence this one.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine {

/// Predictor selection values (T.81 table H.1) the encoder offers.
enum class LjpegPredictor : std::uint8_t {
  kLeft = 1,      // Ra
  kGradient = 6,  // Rb + ((Ra - Rc) >> 1)
};

/// One image (or tile) to encode: `components` interleaved 16-bit samples per pixel.
struct LjpegImage {
  const std::uint16_t* samples = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 3;
  std::size_t rowStride = 0;  // values from one row to the next; 0 means width * components
};

/// Number of Huffman symbols: the difference categories 0 to 16.
inline constexpr std::size_t kLjpegCategories = 17;

/// A JPEG Huffman table in the DHT form (BITS and HUFFVAL) with the codes derived from it.
struct LjpegHuffmanTable {
  std::array<std::uint8_t, 16> countPerLength{};  // BITS: codes of length 1..16
  std::vector<std::uint8_t> symbols;              // HUFFVAL in code order
  std::array<std::uint16_t, kLjpegCategories> code{};
  std::array<std::uint8_t, kLjpegCategories> length{};  // 0 = symbol unused
};

/// The length-limited (16-bit) optimal table for the category counts, never using the
/// all-ones code (T.81 annex K.2); categories with a zero count get no code.
LjpegHuffmanTable buildLjpegHuffmanTable(const std::array<std::uint64_t, kLjpegCategories>& counts);

/// Encodes images one after the other, keeping its scratch buffers between calls (one
/// encoder per thread).
class LjpegEncoder {
 public:
  explicit LjpegEncoder(LjpegPredictor predictor = LjpegPredictor::kGradient)
      : predictor_(predictor) {}

  /// Appends one complete stream (SOI, SOF3, DHT, SOS, entropy data, EOI) to `out`;
  /// an empty image or more than 4 components appends nothing.
  void encode(const LjpegImage& image, std::string& out);

 private:
  void computeDifferences(const LjpegImage& image);
  void writeHeaders(const LjpegImage& image, const LjpegHuffmanTable& table,
                    std::string& out) const;
  void writeEntropyData(const LjpegHuffmanTable& table, std::string& out);

  LjpegPredictor predictor_;
  std::vector<std::uint16_t> differences_;  // T.81 differences modulo 2^16
  std::vector<std::uint8_t> categories_;    // the category of each difference
  std::vector<unsigned char> entropy_;      // scratch for the entropy-coded bytes
  std::array<std::uint64_t, kLjpegCategories> counts_{};
};

}  // namespace zelvatrin::openengine
