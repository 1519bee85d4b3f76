#include "openengine/dng/ljpeg_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "openengine/dng/huffman_lengths.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::size_t kMaxCodeLength = 16;

// The category of a difference held modulo 2^16: the bit length of its magnitude as a
// signed 16-bit value; -32768 is category 16, which carries no extra bits.
inline std::uint32_t categoryOf(std::uint16_t difference) {
  const auto value = static_cast<std::int16_t>(difference);
  const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -std::int32_t{value} : value);
  // The low one bit spares the bit scan its zero test.
  return static_cast<std::uint32_t>(std::bit_width((magnitude << 1) | 1u)) - 1;
}

// The category of every difference: one load instead of a bit scan (small differences,
// the common ones, sit at both ends of the table and stay in the first-level cache).
const std::array<std::uint8_t, 65536> kCategories = [] {
  std::array<std::uint8_t, 65536> table{};
  for (std::uint32_t d = 0; d < table.size(); ++d)
    table[d] = static_cast<std::uint8_t>(categoryOf(static_cast<std::uint16_t>(d)));
  return table;
}();

// What one difference category puts in the stream: its Huffman code already shifted above
// the extra bits, the mask that keeps those bits, and the total length.
struct CategoryCode {
  std::uint32_t code = 0;
  std::uint32_t mask = 0;
  std::uint32_t length = 0;
};

std::array<CategoryCode, kLjpegCategories> categoryCodes(const LjpegHuffmanTable& table) {
  std::array<CategoryCode, kLjpegCategories> codes{};
  for (std::uint32_t category = 0; category < kLjpegCategories; ++category) {
    // Category 16 (-32768) carries no extra bits.
    const std::uint32_t extra = category == 16 ? 0 : category;
    codes[category] = {std::uint32_t{table.code[category]} << extra, (1u << extra) - 1,
                       table.length[category] + extra};
  }
  return codes;
}

// Compilers turn this into one byte-swap instruction.
inline std::uint32_t byteSwap(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

// True when one of the word's four bytes is 0xFF, which the stream must follow with a 0.
inline bool hasFFByte(std::uint32_t word) {
  const std::uint32_t inverted = ~word;
  return ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
}

}  // namespace

LjpegHuffmanTable buildLjpegHuffmanTable(
    const std::array<std::uint64_t, kLjpegCategories>& counts) {
  const auto size = huffmanCodeSizes(counts);
  const auto bits = limitedLengthCounts(size);
  LjpegHuffmanTable table;
  for (std::uint32_t length = 1; length < bits.size(); ++length)
    for (std::size_t symbol = 0; symbol < kLjpegCategories; ++symbol)
      if (size[symbol] == length) table.symbols.push_back(static_cast<std::uint8_t>(symbol));
  // Canonical codes in HUFFVAL order (T.81 C.2): lengths come from BITS, not from `size`.
  std::uint32_t code = 0;
  std::size_t next = 0;
  for (std::size_t length = 1; length <= kMaxCodeLength; ++length) {
    table.countPerLength[length - 1] = static_cast<std::uint8_t>(bits[length]);
    for (std::uint32_t i = 0; i < bits[length]; ++i, ++next, ++code) {
      const std::uint8_t symbol = table.symbols[next];
      table.code[symbol] = static_cast<std::uint16_t>(code);
      table.length[symbol] = static_cast<std::uint8_t>(length);
    }
    code <<= 1;
  }
  return table;
}

void LjpegEncoder::computeDifferences(const LjpegImage& image) {
  const std::size_t comps = image.components;
  const std::size_t rowValues = std::size_t{image.width} * comps;
  const std::size_t stride = image.rowStride != 0 ? image.rowStride : rowValues;
  differences_.resize(rowValues * image.height);
  categories_.resize(differences_.size());
  // Two sets of counts, so neighbouring samples of one category do not wait on each other.
  std::array<std::array<std::uint64_t, kLjpegCategories>, 2> counts{};
  std::uint16_t* out = differences_.data();
  for (std::uint32_t y = 0; y < image.height; ++y, out += rowValues) {
    const std::uint16_t* row = image.samples + y * stride;
    const std::uint16_t* above = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < comps; ++i)
      out[i] = static_cast<std::uint16_t>(row[i] - (above ? above[i] : 0x8000u));
    if (!above || predictor_ == LjpegPredictor::kLeft) {
      for (std::size_t i = comps; i < rowValues; ++i)
        out[i] = static_cast<std::uint16_t>(row[i] - row[i - comps]);
    } else {
      for (std::size_t i = comps; i < rowValues; ++i) {
        const int prediction = above[i] + ((int{row[i - comps]} - int{above[i - comps]}) >> 1);
        out[i] = static_cast<std::uint16_t>(row[i] - prediction);
      }
    }
    std::uint8_t* category = categories_.data() + (out - differences_.data());
    for (std::size_t i = 0; i < rowValues; ++i) {
      category[i] = kCategories[out[i]];
      ++counts[i & 1][category[i]];
    }
  }
  for (std::size_t k = 0; k < kLjpegCategories; ++k) counts_[k] = counts[0][k] + counts[1][k];
}

void LjpegEncoder::writeHeaders(const LjpegImage& image, const LjpegHuffmanTable& table,
                                std::string& out) const {
  const auto put = [&out](std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
  const auto put16 = [&put](std::uint32_t v) { put(v >> 8), put(v); };
  const std::uint32_t comps = image.components;
  put16(0xFFD8);                                 // SOI
  put16(0xFFC3), put16(8 + 3 * comps), put(16);  // SOF3, precision 16
  put16(image.height), put16(image.width), put(comps);
  for (std::uint32_t c = 0; c < comps; ++c) put(c + 1), put(0x11), put(0);
  put16(0xFFC4), put16(static_cast<std::uint32_t>(2 + 1 + 16 + table.symbols.size()));
  put(0x00);  // DC class, table 0, shared by every component
  for (const auto n : table.countPerLength) put(n);
  for (const auto s : table.symbols) put(s);
  put16(0xFFDA), put16(6 + 2 * comps), put(comps);
  for (std::uint32_t c = 0; c < comps; ++c) put(c + 1), put(0x00);
  put(static_cast<std::uint32_t>(predictor_)), put(0), put(0);  // Ss, Se, Ah/Al
}

void LjpegEncoder::writeEntropyData(const LjpegHuffmanTable& table, std::string& out) {
  // Worst case: 32 bits per sample, doubled by stuffing after every 0xFF byte. The scratch
  // buffer keeps its size between tiles, so it is not cleared for each.
  if (entropy_.size() < differences_.size() * 8 + 16) entropy_.resize(differences_.size() * 8 + 16);
  unsigned char* const begin = entropy_.data();
  unsigned char* p = begin;
  const auto codes = categoryCodes(table);
  std::uint64_t acc = 0;
  std::uint32_t bitCount = 0;
  const std::uint8_t* category = categories_.data();
  for (const std::uint16_t d : differences_) {
    const std::int32_t value = static_cast<std::int16_t>(d);
    // A negative difference sends its value minus one in the category's low bits.
    const CategoryCode& c = codes[*category++];
    const auto extra = static_cast<std::uint32_t>(value + (value >> 31)) & c.mask;
    // At most 31 bits join fewer than 32 waiting ones.
    acc = (acc << c.length) | c.code | extra;
    bitCount += c.length;
    if (bitCount < 32) continue;
    bitCount -= 32;
    const auto word = static_cast<std::uint32_t>(acc >> bitCount);
    if (!hasFFByte(word)) {
      const std::uint32_t bigEndian =
          std::endian::native == std::endian::little ? byteSwap(word) : word;
      std::memcpy(p, &bigEndian, 4);
      p += 4;
      continue;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto byte = static_cast<unsigned char>(word >> shift);
      *p++ = byte;
      if (byte == 0xFF) *p++ = 0;
    }
  }
  // Pad the last byte with one bits (T.81 F.1.2.3), then emit the remaining whole bytes.
  const std::uint32_t pad = (8 - bitCount % 8) % 8;
  acc = (acc << pad) | ((1u << pad) - 1);
  bitCount += pad;
  while (bitCount > 0) {
    const auto byte = static_cast<unsigned char>(acc >> (bitCount - 8));
    *p++ = byte;
    if (byte == 0xFF) *p++ = 0;
    bitCount -= 8;
  }
  out.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(p - begin));
}

void LjpegEncoder::encode(const LjpegImage& image, std::string& out) {
  if (image.width == 0 || image.height == 0 || image.components == 0 || image.components > 4 ||
      image.width > 0xFFFF || image.height > 0xFFFF)
    return;
  computeDifferences(image);
  const LjpegHuffmanTable table = buildLjpegHuffmanTable(counts_);
  writeHeaders(image, table, out);
  writeEntropyData(table, out);
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(0xD9));  // EOI
}

}  // namespace zelvatrin::openengine
