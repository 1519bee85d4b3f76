#include "openengine/raw/lossless_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "openengine/raw/nikon_huffman.h"
#include "platform/large_buffer.h"

namespace zelvatrin::openengine {
namespace {

const LosslessTable& tableFor(std::uint32_t bitsPerSample) {
  static const LosslessTable kTree12 = buildLosslessTable(2);
  static const LosslessTable kTree14 = buildLosslessTable(5);
  return bitsPerSample == 12 ? kTree12 : kTree14;
}

// MSB-first bits in a 64-bit buffer whose top `bits` bits are valid. Past the end of the
// data it feeds zeros but keeps counting, so overrunning the strip is seen afterwards. The
// data is either the whole strip in memory or a window refilled piece by piece.
class BitPump {
 public:
  explicit BitPump(tiff::ByteView data)
      : data_(data.data()), size_(data.size()), total_(data.size()) {}
  BitPump(std::vector<std::uint8_t>& window, std::uint64_t total, const StripPieceReader& read)
      : data_(window.data()), total_(total), window_(&window), read_(&read), unread_(total) {}

  // Makes at least 56 bits available when fewer than `needed` are.
  [[gnu::always_inline]] void fill(int needed) {
    if (bits_ >= needed) return;
    if (wholeWordAhead()) return loadWord();
    fillNearEnd();
  }
  std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
  void consume(int n) {
    buffer_ <<= n;
    bits_ -= n;
  }
  bool overran() const {
    return (before_ + static_cast<std::uint64_t>(position_)) * 8 -
               static_cast<std::uint64_t>(bits_) >
           total_ * 8;
  }
  bool readFailed() const { return readFailed_; }

 private:
  bool wholeWordAhead() const { return size_ >= 8 && position_ <= size_ - 8; }

  // Loads 8 bytes and keeps whole ones; bits beyond them are the very next bytes and get
  // OR-ed in again, identically, by the next load.
  [[gnu::always_inline]] void loadWord() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | data_[position_ + static_cast<std::size_t>(i)];
    buffer_ |= v >> bits_;
    const int take = (63 - bits_) >> 3;
    position_ += static_cast<std::size_t>(take);
    bits_ += take * 8;
  }

  // The rare way: the next piece of the strip, or the last bytes and zeros after them.
  [[gnu::noinline]] void fillNearEnd() {
    if (unread_ > 0) refill();
    if (wholeWordAhead()) return loadWord();
    while (bits_ <= 56) {
      const std::uint64_t byte = position_ < size_ ? data_[position_] : 0;
      buffer_ |= byte << (56 - bits_);
      ++position_;
      bits_ += 8;
    }
  }

  // Keeps the bytes not yet loaded and reads the next piece behind them; a failed read
  // ends the data there, so the decode stops as truncated and says why.
  void refill() {
    const std::size_t kept = size_ - position_;
    std::uint8_t* window = window_->data();
    std::memmove(window, window + position_, kept);
    const auto take =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_->size() - kept, unread_));
    const bool read = (*read_)(window + kept, take);
    if (!read) readFailed_ = true;
    before_ += position_;
    position_ = 0;
    size_ = kept + (read ? take : 0);
    unread_ = read ? unread_ - take : 0;
  }

  const std::uint8_t* data_;
  std::size_t size_ = 0;
  std::uint64_t total_;
  std::vector<std::uint8_t>* window_ = nullptr;
  const StripPieceReader* read_ = nullptr;
  std::uint64_t unread_ = 0;  // strip bytes not yet in the window
  std::uint64_t before_ = 0;  // strip bytes that left the window
  bool readFailed_ = false;
  std::size_t position_ = 0;
  std::uint64_t buffer_ = 0;
  int bits_ = 0;
};

// The longest lossless sample: an 8-bit code and 14 difference bits.
constexpr int kMaxSampleBits = 22;

// One sample's difference; the pump holds at least kMaxSampleBits. The lossless trees are
// complete codes, so every bit pattern decodes.
inline int nextDifference(BitPump& pump, const LosslessTable& table) {
  const LookupEntry e = table.entries[pump.peek(kLookupBits)];
  pump.consume(e.length);
  if (e.extraBits == 0) return e.diff;
  const std::uint32_t value = pump.peek(e.extraBits);
  pump.consume(e.extraBits);
  return extendDifference(value, e.extraBits);
}

}  // namespace

std::uint64_t minimumLosslessBytes(const LosslessParams& params) {
  const std::uint64_t samples = std::uint64_t{params.width} * params.height;
  const auto minBits = static_cast<std::uint64_t>(tableFor(params.bitsPerSample).minBitsPerSample);
  return samples * minBits / 8;
}

namespace {

std::string decodeRows(BitPump& pump, const LosslessParams& params, CfaImage& image,
                       const DecodeWatch& watch) {
  const LosslessTable& table = tableFor(params.bitsPerSample);
  const auto limit = 1u << params.bitsPerSample;
  const std::uint32_t width = params.width;
  image.width = width;
  image.height = params.height;
  const std::size_t count = std::size_t{width} * params.height;
  if (image.samples.capacity() < count) {
    image.samples = {};
    image.samples.reserve(count);
    adviseLargePages(image.samples.data(), count * sizeof(std::uint16_t));
  }
  image.samples.resize(count);
  int vertical[2][2] = {{params.predictors[0], params.predictors[1]},
                        {params.predictors[2], params.predictors[3]}};
  bool bad = false;
  for (std::uint32_t row = 0; row < params.height; ++row) {
    std::uint16_t* out = image.samples.data() + std::size_t{row} * width;
    int* chainStart = vertical[row & 1];
    // Columns 0 and 1 continue the chains two rows up; the rest the chain two columns left.
    int horizontal[2] = {0, 0};
    for (std::uint32_t col = 0; col < width && col < 2; ++col) {
      pump.fill(kMaxSampleBits);
      chainStart[col] += nextDifference(pump, table);
      horizontal[col] = chainStart[col];
      bad |= static_cast<unsigned>(horizontal[col]) >= limit;
      out[col] = static_cast<std::uint16_t>(horizontal[col]);
    }
    std::uint32_t col = 2;
    for (; col + 1 < width; col += 2) {
      pump.fill(2 * kMaxSampleBits);
      horizontal[0] += nextDifference(pump, table);
      horizontal[1] += nextDifference(pump, table);
      bad |= (static_cast<unsigned>(horizontal[0]) | static_cast<unsigned>(horizontal[1])) >= limit;
      out[col] = static_cast<std::uint16_t>(horizontal[0]);
      out[col + 1] = static_cast<std::uint16_t>(horizontal[1]);
    }
    if (col < width) {
      pump.fill(kMaxSampleBits);
      horizontal[0] += nextDifference(pump, table);
      bad |= static_cast<unsigned>(horizontal[0]) >= limit;
      out[col] = static_cast<std::uint16_t>(horizontal[0]);
    }
    if (pump.readFailed()) return "raw strip cannot be read";
    if (bad) return "corrupt compressed data in row " + std::to_string(row);
    if (pump.overran()) return "compressed data truncated in row " + std::to_string(row);
    if (!reportRow(watch, row)) return kDecodeStopped;
  }
  return {};
}

// Strip pieces of this size keep a decoder's compressed bytes small next to its frame.
constexpr std::size_t kStripPieceBytes = std::size_t{1} << 20;

}  // namespace

std::string decodeNikonLossless(tiff::ByteView strip, const LosslessParams& params, CfaImage& image,
                                const DecodeWatch& watch) {
  BitPump pump(strip);
  return decodeRows(pump, params, image, watch);
}

std::string decodeNikonLossless(std::uint64_t stripBytes, const StripPieceReader& read,
                                const LosslessParams& params, CfaImage& image,
                                const DecodeWatch& watch) {
  std::vector<std::uint8_t> window(
      static_cast<std::size_t>(std::min<std::uint64_t>(kStripPieceBytes, stripBytes)));
  BitPump pump(window, stripBytes, read);
  return decodeRows(pump, params, image, watch);
}

}  // namespace zelvatrin::openengine
