/*
 * Encodes interleaved RGB as one baseline JPEG in two passes. imageSymbols cuts the image into 8×8
 * blocks, converts each to level-shifted Y, Cb and Cr, transforms and quantises it, and records
 * every Huffman symbol with its extra bits. encodeBaselineJpeg then counts the symbols of each of
 * the four tables, builds a Huffman table from each count, and writes the headers, the
 * entropy-coded data and EOI. The Symbol.table index 0..3 is the one key shared by the symbol
 * list, the counts, the tables array and the DHT class/id byte, so the four must keep the same
 * numbering.
 */
#include "openengine/dng/baseline_jpeg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "openengine/dng/huffman_lengths.h"

namespace zelvatrin::openengine {
namespace {

// Maps position k in zigzag order to the natural row-major index of that coefficient:
// transformBlock takes kZigzag[k] / 8 as the row and kZigzag[k] % 8 as the column, and
// writeHeaders writes the DQT entries in this order.
constexpr std::array<std::uint8_t, 64> kZigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 tables K.1 and K.2, in natural (row-major) order.
constexpr std::array<std::uint8_t, 64> kLumaQuant{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint8_t, 64> kChromaQuant{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

using Quant = std::array<std::uint8_t, 64>;

// Scales a base table as in the usual quality scheme; quality is clamped to 1..100 first.
Quant scaledQuant(const Quant& base, int quality) {
  quality = std::clamp(quality, 1, 100);
  // For example, quality 90 gives scale 20 and a base entry 16 becomes (320 + 50) / 100 = 3;
  // quality 25 gives scale 200; quality 100 gives scale 0, so every entry clamps to 1.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  Quant q{};
  for (std::size_t i = 0; i < 64; ++i)
    q[i] = static_cast<std::uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  return q;
}

// One symbol of the entropy-coded data: a Huffman symbol and the extra bits after it.
struct Symbol {
  // Also the index into encodeBaselineJpeg's counts and tables; an AC table is always its DC table
  // plus one.
  std::uint8_t table;  // 0 luma DC, 1 luma AC, 2 chroma DC, 3 chroma AC
  // For AC symbols the zero run is in the high nibble and the size category in the low one; for DC
  // symbols it is the category alone.
  std::uint8_t value;
  // Zero for EOB, ZRL and a DC difference of zero, which then write only their Huffman code.
  std::uint8_t extraLength;
  std::uint16_t extraBits;
};

// A Huffman table in DHT form and the codes derived from it.
struct HuffmanTable {
  // DHT's count of codes of each length 1..16.
  std::array<std::uint8_t, 16> countPerLength{};
  // The symbols in the order their codes were assigned, as DHT lists them.
  std::vector<std::uint8_t> symbols;
  // code and length are indexed by symbol value; a symbol that never occurs keeps length 0.
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
};

// Optimal code lengths limited to 16 bits (T.81 K.2 and K.3); one reserved symbol keeps
// the all-ones code free.
HuffmanTable buildTable(const std::array<std::uint64_t, 256>& counts) {
  // size is read as a code length per symbol and bits as the count of codes per length after the
  // limit; both come from huffman_lengths.
  const auto size = huffmanCodeSizes(counts);
  const auto bits = limitedLengthCounts(size);

  HuffmanTable table;
  // Lists symbols by increasing length and, within one length, by increasing value, which is the
  // order the canonical codes below are handed out in.
  for (std::uint32_t length = 1; length < bits.size(); ++length)
    for (std::size_t s = 0; s < 256; ++s)
      if (size[s] == length) table.symbols.push_back(static_cast<std::uint8_t>(s));
  std::uint32_t code = 0;
  std::size_t next = 0;
  // Canonical codes: with no length-1 codes and two of length 2, those get 00 and 01, code becomes
  // 2, and the shift makes the first length-3 code 100.
  for (std::size_t length = 1; length <= 16; ++length, code <<= 1) {
    table.countPerLength[length - 1] = static_cast<std::uint8_t>(bits[length]);
    for (std::uint32_t i = 0; i < bits[length]; ++i, ++next, ++code) {
      table.code[table.symbols[next]] = static_cast<std::uint16_t>(code);
      table.length[table.symbols[next]] = static_cast<std::uint8_t>(length);
    }
  }
  // Keeps only the symbols that received a code, so DHT's symbol list matches the sum of
  // countPerLength.
  table.symbols.resize(next);
  return table;
}

// The forward DCT of one level-shifted block, quantised, in zigzag order.
std::array<int, 64> transformBlock(const std::array<float, 64>& block, const Quant& quant) {
  // kCos[u * 8 + x] holds C(u)/2 · cos((2x+1)uπ/16) with C(0) = 1/√2. Applying it along the rows
  // and then the columns gives T.81's forward DCT with its 1/4 C(u)C(v) factor. It is built once,
  // on the first call.
  static const auto kCos = [] {
    std::array<float, 64> c{};
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[static_cast<std::size_t>(u * 8 + x)] =
            static_cast<float>((u == 0 ? std::sqrt(0.125) : 0.5) *
                               std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16));
    return c;
  }();
  // First pass: the 1-D DCT of each row, with rows[y * 8 + u] holding frequency u of row y.
  std::array<float, 64> rows{};
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t u = 0; u < 8; ++u) {
      float s = 0;
      for (std::size_t x = 0; x < 8; ++x) s += kCos[u * 8 + x] * block[y * 8 + x];
      rows[y * 8 + u] = s;
    }
  std::array<int, 64> out{};
  // Second pass: the column transform is computed directly for each output coefficient, so the
  // result comes out already in zigzag order.
  for (std::size_t k = 0; k < 64; ++k) {
    const std::size_t v = kZigzag[k] / 8, u = kZigzag[k] % 8;
    float s = 0;
    for (std::size_t y = 0; y < 8; ++y) s += kCos[v * 8 + y] * rows[y * 8 + u];
    // The quantiser is looked up by natural index because the tables are stored row-major; lround
    // rounds halves away from zero.
    out[k] = static_cast<int>(std::lround(s / quant[kZigzag[k]]));
  }
  return out;
}

// The size category of a coefficient: the bit count of its magnitude, 0 for 0, 3 for 5 or -5.
std::uint32_t bitLength(int value) {
  std::uint32_t n = 0;
  for (auto m = static_cast<std::uint32_t>(std::abs(value)); m > 0; m >>= 1) ++n;
  return n;
}

Symbol symbolFor(std::uint8_t table, std::uint32_t high, int value) {
  const std::uint32_t category = bitLength(value);
  // Negative values are sent as the low category bits of value - 1: for -5, -6 masked to 3 bits
  // gives 010, while 5 gives 101.
  const int bits = value < 0 ? value - 1 : value;
  return {table, static_cast<std::uint8_t>((high << 4) | category),
          static_cast<std::uint8_t>(category),
          static_cast<std::uint16_t>(static_cast<std::uint32_t>(bits) & ((1u << category) - 1))};
}

// Appends the symbols of one block: DC difference, then AC run/size pairs with ZRL and EOB.
void blockSymbols(const std::array<int, 64>& coef, int& previousDc, std::uint8_t dcTable,
                  std::vector<Symbol>& out) {
  // DC is coded as the difference from the previous block of the same component; the first block
  // of each component is compared with 0.
  out.push_back(symbolFor(dcTable, 0, coef[0] - previousDc));
  previousDc = coef[0];
  std::uint32_t run = 0;
  for (std::size_t k = 1; k < 64; ++k) {
    if (coef[k] == 0) {
      ++run;
      continue;
    }
    // A run of 16 or more zeros before a non-zero coefficient needs one ZRL (0xF0) per 16 zeros.
    // For example, 20 zeros and then a 3 give ZRL followed by symbol 0x42, which is run 4 and
    // category 2.
    for (; run >= 16; run -= 16)
      out.push_back({static_cast<std::uint8_t>(dcTable + 1), 0xF0, 0, 0});
    out.push_back(symbolFor(static_cast<std::uint8_t>(dcTable + 1), run, coef[k]));
    run = 0;
  }
  // Trailing zeros are sent as one EOB rather than ZRLs; a block whose coefficient 63 is non-zero
  // ends without EOB.
  if (run > 0) out.push_back({static_cast<std::uint8_t>(dcTable + 1), 0x00, 0, 0});
}

// Visits the 8×8 blocks in raster order and emits Y, Cb and Cr for each block position in turn,
// which is the order an interleaved scan with 1×1 sampling expects; a 37×21 image gives 5 × 3
// positions.
std::vector<Symbol> imageSymbols(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                                 const Quant& luma, const Quant& chroma) {
  std::vector<Symbol> symbols;
  // One DC predictor per component, all starting at 0.
  std::array<int, 3> previousDc{};
  std::array<std::array<float, 64>, 3> blocks{};
  for (std::uint32_t by = 0; by < height; by += 8)
    for (std::uint32_t bx = 0; bx < width; bx += 8) {
      for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
          // Edge blocks repeat the last column and row.
          const std::size_t at =
              (std::size_t{std::min(by + y, height - 1)} * width + std::min(bx + x, width - 1)) * 3;
          const float r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
          const std::size_t i = y * 8 + x;
          // Only Y needs the -128 shift: the Cb and Cr formulas omit their +128 offset, so they
          // are centred on zero already.
          blocks[0][i] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
          blocks[1][i] = -0.168736f * r - 0.331264f * g + 0.5f * b;
          blocks[2][i] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
      // Y uses DC/AC tables 0/1 and the luma quantiser; Cb and Cr share tables 2/3 and the chroma
      // quantiser.
      for (std::size_t c = 0; c < 3; ++c)
        blockSymbols(transformBlock(blocks[c], c == 0 ? luma : chroma), previousDc[c],
                     static_cast<std::uint8_t>(c == 0 ? 0 : 2), symbols);
    }
  return symbols;
}

// put writes the low byte of v; put16 writes two bytes, high byte first, as JPEG markers and
// lengths require.
void put(std::string& out, std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
void put16(std::string& out, std::uint32_t v) { put(out, v >> 8), put(out, v); }

// Writes SOI, a fixed APP0 segment, two DQT, SOF0, four DHT and the SOS header, in that order; the
// segment lengths below count their own two length bytes.
void writeHeaders(std::string& out, std::uint32_t width, std::uint32_t height, const Quant& luma,
                  const Quant& chroma, const std::array<HuffmanTable, 4>& tables) {
  put16(out, 0xFFD8);
  // The explicit length of 18 is needed because the literal holds NUL bytes, at which a plain
  // C-string constructor would stop.
  out += std::string("\xFF\xE0\x00\x10JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  for (std::uint32_t t = 0; t < 2; ++t) {
    // 67 = 2 length bytes + 1 precision/id byte + 64 entries; t is the table id that SOF0 selects.
    put16(out, 0xFFDB), put16(out, 67), put(out, t);
    for (const auto z : kZigzag) put(out, (t == 0 ? luma : chroma)[z]);
  }
  // 17 = 2 + precision + 2 + 2 + component count + 3 × 3; height comes before width.
  put16(out, 0xFFC0), put16(out, 17), put(out, 8), put16(out, height), put16(out, width),
      put(out, 3);
  // Component ids 1..3, each with 1×1 sampling (no subsampling), and quantiser 0 for Y and 1 for
  // both chroma components.
  for (std::uint32_t c = 0; c < 3; ++c) put(out, c + 1), put(out, 0x11), put(out, c == 0 ? 0 : 1);
  for (std::uint32_t t = 0; t < 4; ++t) {
    const HuffmanTable& table = tables[t];
    // 2 length bytes + 1 class/id byte + 16 counts + one byte per symbol.
    put16(out, 0xFFC4), put16(out, static_cast<std::uint32_t>(2 + 1 + 16 + table.symbols.size()));
    put(out, ((t % 2) << 4) | (t / 2));  // class (DC 0, AC 1) and table id (luma 0, chroma 1)
    for (const auto n : table.countPerLength) put(out, n);
    for (const auto s : table.symbols) put(out, s);
  }
  // 12 = 2 + component count + 3 × 2 + 3; Y selects DC/AC tables 0/0 and chroma selects 1/1, which
  // match DHT ids t / 2.
  put16(out, 0xFFDA), put16(out, 12), put(out, 3);
  for (std::uint32_t c = 0; c < 3; ++c) put(out, c + 1), put(out, c == 0 ? 0x00 : 0x11);
  // Spectral range 0..63 and no successive approximation, as baseline sequential requires.
  put(out, 0), put(out, 63), put(out, 0);
}

void writeEntropyData(std::string& out, const std::vector<Symbol>& symbols,
                      const std::array<HuffmanTable, 4>& tables) {
  // Only the low count bits of acc are pending. count stays below 8 between calls and a code adds
  // at most 16 bits, so older bits shift out of the 64-bit accumulator harmlessly.
  std::uint64_t acc = 0;
  std::uint32_t count = 0;
  const auto emit = [&](std::uint32_t bits, std::uint32_t length) {
    acc = (acc << length) | bits;
    for (count += length; count >= 8; count -= 8) {
      const auto byte = static_cast<std::uint8_t>(acc >> (count - 8));
      put(out, byte);
      // A 0xFF data byte is followed by a stuffed 0x00 so a decoder does not read it as a marker.
      if (byte == 0xFF) put(out, 0);
    }
  };
  for (const Symbol& s : symbols) {
    emit(tables[s.table].code[s.value], tables[s.table].length[s.value]);
    if (s.extraLength > 0) emit(s.extraBits, s.extraLength);
  }
  // For example, 3 pending bits get five one bits appended to complete the byte.
  if (count > 0) emit((1u << (8 - count)) - 1, 8 - count);  // pad with one bits
}

}  // namespace

// The symbols are gathered first and kept in memory because the Huffman tables, and so DHT, depend
// on the counts over the whole image.
std::string encodeBaselineJpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                               int quality) {
  // SOF0 stores each dimension in 16 bits, hence the 0xFFFF bound.
  if (rgb == nullptr || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return {};
  const Quant luma = scaledQuant(kLumaQuant, quality);
  const Quant chroma = scaledQuant(kChromaQuant, quality);
  const std::vector<Symbol> symbols = imageSymbols(rgb, width, height, luma, chroma);
  std::array<std::array<std::uint64_t, 256>, 4> counts{};
  for (const Symbol& s : symbols) ++counts[s.table][s.value];
  std::array<HuffmanTable, 4> tables;
  for (std::size_t t = 0; t < 4; ++t) tables[t] = buildTable(counts[t]);
  std::string out;
  writeHeaders(out, width, height, luma, chroma, tables);
  writeEntropyData(out, symbols, tables);
  put16(out, 0xFFD9);
  return out;
}

}  // namespace zelvatrin::openengine
