/*
 * Encodes raw samples as Nikon lossless data. Each sample's difference from a predictor is written
 * as the Huffman code for the difference's bit count, then that many bits of the difference
 * itself. BitWriter packs everything MSB-first into bytes. codeBookFor builds the code per bit
 * count from the open engine's tree. encodeNikonLossless walks the rows and carries the predictors
 * from one sample to the next.
 */
#include "tools/burst_generator/lossless_encoder.h"

#include <bit>

#include "openengine/raw/nikon_huffman.h"

namespace zelvatrin::burstgen {
namespace {

class BitWriter {
 public:
  void put(std::uint32_t bits, int count) {
    // The low count bits are appended below the earlier ones; whole bytes leave the buffer as soon
    // as 8 bits are pending.
    buffer_ = (buffer_ << count) | (bits & ((1ull << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(buffer_ >> pending_));
    }
  }
  std::vector<std::uint8_t> finish() {
    // Zero bits pad the stream to a byte boundary.
    if (pending_ > 0) put(0, 8 - pending_);
    return std::move(out_);
  }
  void reserve(std::size_t n) { out_.reserve(n); }

 private:
  std::uint64_t buffer_ = 0;
  int pending_ = 0;
  std::vector<std::uint8_t> out_;
};

struct CodeBook {
  std::array<openengine::HuffmanCode, 17> byLength{};  // indexed by difference bit count
};

CodeBook codeBookFor(std::uint32_t bitsPerSample) {
  CodeBook book;
  // A 12-bit depth selects tree 2; any other depth selects tree 5.
  const int tree = bitsPerSample == 12 ? 2 : 5;
  for (const openengine::HuffmanCode& code :
       openengine::canonicalCodes(openengine::nikonTree(tree))) {
    // A symbol's low nibble is the difference bit count, so the book is indexed by that count.
    book.byLength[code.symbol & 0x0F] = code;
  }
  return book;
}

void encodeDifference(BitWriter& writer, const CodeBook& book, int diff) {
  const auto magnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  // Example: a difference of ±5 needs 3 bits. A difference of 0 writes only the code for length 0.
  const int n = static_cast<int>(std::bit_width(magnitude));
  const openengine::HuffmanCode& code = book.byLength[static_cast<std::size_t>(n)];
  writer.put(code.bits, code.length);
  if (n == 0) return;
  // Negative differences are stored in ones' complement over n bits.
  const int stored = diff > 0 ? diff : diff + (1 << n) - 1;
  writer.put(static_cast<std::uint32_t>(stored), n);
}

}  // namespace

std::vector<std::uint8_t> encodeNikonLossless(const std::vector<std::uint16_t>& samples,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint32_t bitsPerSample,
                                              const std::array<std::uint16_t, 4>& predictors) {
  const CodeBook book = codeBookFor(bitsPerSample);
  BitWriter writer;
  writer.reserve(std::size_t{width} * height * 5 / 4);
  // These are per-row-parity predictors for columns 0 and 1, carried from the start of the last
  // row of the same parity.
  int vertical[2][2] = {{predictors[0], predictors[1]}, {predictors[2], predictors[3]}};
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint16_t* in = samples.data() + std::size_t{row} * width;
    int horizontal[2] = {0, 0};
    for (std::uint32_t col = 0; col < width; ++col) {
      const int value = in[col];
      // Columns 0 and 1 predict from above (same parity row); later columns predict from two
      // samples left, the same Bayer colour.
      int& predictor = col < 2 ? vertical[row & 1][col] : horizontal[col & 1];
      encodeDifference(writer, book, value - predictor);
      predictor = value;
      // The row's first two values seed the horizontal predictors.
      if (col < 2) horizontal[col] = value;
    }
  }
  return writer.finish();
}

}  // namespace zelvatrin::burstgen
