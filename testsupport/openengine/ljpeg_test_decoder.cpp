/*
 * Decodes a lossless JPEG stream in two stages. A header loop reads SOF3, DHT and SOS segments in
 * any order until the scan begins. A sample loop then reads, for each value, a Huffman category
 * with its component's table, adds the decoded difference to a prediction from values already
 * decoded, and wraps the sum modulo 2^precision. BitReader supplies bits with the stuffing
 * removed, decodeSymbol matches codes by length, and readTable builds the canonical (length, code)
 * map.
 */
#include "testsupport/openengine/ljpeg_test_decoder.h"

#include <array>
#include <map>

namespace zelvatrin::openengine::testing {
namespace {

struct Table {
  // Codes are keyed by their length as well, because the same number can stand for different bit
  // strings: 2 is 10 at length 2 and 010 at length 3.
  std::map<std::pair<int, std::uint32_t>, int> symbolOf;  // (length, code) -> symbol
};

class BitReader {
 public:
  BitReader(const std::string& s, std::size_t pos) : s_(s), pos_(pos) {}
  // One bit of entropy data, undoing the 0xFF00 stuffing; -1 at a marker or the end.
  int bit() {
    // A new byte is fetched only after all 8 bits of the last one are used. A 0xFF must be
    // followed by 0x00, which is skipped; any other byte after it is a marker and stops the bits.
    if (left_ == 0) {
      if (pos_ >= s_.size()) return -1;
      byte_ = static_cast<unsigned char>(s_[pos_++]);
      if (byte_ == 0xFF) {
        if (pos_ >= s_.size() || s_[pos_] != 0) return -1;
        ++pos_;
      }
      left_ = 8;
    }
    --left_;
    // Bits come out most significant first.
    return (byte_ >> left_) & 1;
  }
  std::size_t position() const { return pos_; }

 private:
  const std::string& s_;
  std::size_t pos_;
  unsigned byte_ = 0;
  int left_ = 0;
};

// The code grows one bit at a time and is looked up after each bit; because the codes are
// prefix-free, the first match is the symbol. A failed read or no match within 16 bits gives -1.
int decodeSymbol(BitReader& in, const Table& t) {
  std::uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    const int b = in.bit();
    if (b < 0) return -1;
    code = (code << 1) | static_cast<std::uint32_t>(b);
    const auto it = t.symbolOf.find({length, code});
    if (it != t.symbolOf.end()) return it->second;
  }
  return -1;
}

// The difference of a category (T.81 F.2.2.1); category 16 means 32768.
bool decodeDifference(BitReader& in, int category, int& diff) {
  if (category == 0 || category == 16) {
    diff = category == 0 ? 0 : 32768;
    return true;
  }
  int v = 0;
  for (int i = 0; i < category; ++i) {
    const int b = in.bit();
    if (b < 0) return false;
    v = (v << 1) | b;
  }
  // Category 3 with bits 010 (2 < 4) gives 2 - 8 + 1 = -5; bits 110 (6) give +6.
  diff = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
  return true;
}

// a is the left neighbour, b the one above and c the one above-left, as decodeLjpeg passes them; 7
// and any other value fall to the average.
int predict(int psv, int a, int b, int c) {
  switch (psv) {
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    default: return (a + b) / 2;
  }
}

std::uint32_t be16(const std::string& s, std::size_t p) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[p])) << 8) |
         static_cast<unsigned char>(s[p + 1]);
}

// One DHT segment may hold several tables back to back. Only the low two bits of the class/id byte
// choose the table.
bool readTable(const std::string& s, std::size_t p, std::size_t end, std::array<Table, 4>& tables) {
  while (p < end) {
    const unsigned id = static_cast<unsigned char>(s[p]) & 3;
    std::array<int, 16> counts{};
    std::size_t total = 0;
    for (int i = 0; i < 16; ++i)
      total +=
          static_cast<std::size_t>(counts[static_cast<std::size_t>(i)] = static_cast<unsigned char>(
                                       s[p + 1 + static_cast<std::size_t>(i)]));
    std::size_t v = p + 17;
    if (v + total > end) return false;
    std::uint32_t code = 0;
    // Codes are assigned canonically: within a length they count up by one, and the next length
    // starts from the running code doubled. Counts 0 and 2 at lengths 1 and 2 give 00 and 01, and
    // length 3 starts at 100.
    for (int length = 1; length <= 16; ++length, code <<= 1)
      for (int i = 0; i < counts[static_cast<std::size_t>(length - 1)]; ++i, ++code)
        tables[id].symbolOf[{length, code}] = static_cast<unsigned char>(s[v++]);
    p = v;
  }
  return true;
}

}  // namespace

DecodedLjpeg decodeLjpeg(const std::string& s) {
  DecodedLjpeg r;
  std::array<Table, 4> tables;
  std::array<unsigned, 4> tableOfComponent{};
  // Each comma expression stores the reason, then returns r with ok still false.
  if (s.size() < 4 || be16(s, 0) != 0xFFD8) return r.error = "no SOI", r;
  std::size_t p = 2;
  for (;;) {
    if (p + 4 > s.size()) return r.error = "truncated header", r;
    const std::uint32_t marker = be16(s, p), length = be16(s, p + 2);
    // The length covers itself but not the two marker bytes, so the segment ends at p + 2 +
    // length.
    const std::size_t body = p + 4, end = p + 2 + length;
    if (end > s.size()) return r.error = "segment past the end", r;
    if (marker == 0xFFC3) {
      r.precision = static_cast<unsigned char>(s[body]);
      r.height = be16(s, body + 1), r.width = be16(s, body + 3);
      r.components = static_cast<unsigned char>(s[body + 5]);
    } else if (marker == 0xFFC4) {
      if (!readTable(s, body, end, tables)) return r.error = "bad DHT", r;
    } else if (marker == 0xFFDA) {
      // Each scan component entry is two bytes, and the high nibble of the second selects the
      // table. At most four are mapped, and the predictor byte follows all ns entries.
      const unsigned ns = static_cast<unsigned char>(s[body]);
      for (unsigned c = 0; c < ns && c < 4; ++c)
        tableOfComponent[c] = (static_cast<unsigned char>(s[body + 2 + 2 * c]) >> 4) & 3;
      r.predictor = static_cast<unsigned char>(s[body + 1 + 2 * ns]);
      p = end;
      break;
    } else {
      return r.error = "unexpected marker", r;
    }
    p = end;
  }
  // These checks wait until the scan starts because SOF3 may come anywhere before SOS; a stream
  // with no SOF3 fails here with zero components.
  if (r.components == 0 || r.components > 4 || r.precision < 2 || r.precision > 16)
    return r.error = "bad frame header", r;
  BitReader in(s, p);
  const std::size_t rowValues = std::size_t{r.width} * r.components;
  r.samples.assign(rowValues * r.height, 0);
  // At precision 14, a prediction of 16000 plus a diff of 500 wraps to 16500 - 16384 = 116.
  const int modulus = 1 << r.precision;
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::size_t i = 0; i < rowValues; ++i) {
      // Components are interleaved within a row, so value i belongs to component i mod components,
      // and its left neighbour is one component stride back.
      const std::size_t c = i % r.components;
      const int symbol = decodeSymbol(in, tables[tableOfComponent[c]]);
      int diff = 0;
      if (symbol < 0 || !decodeDifference(in, symbol, diff)) return r.error = "bad entropy data", r;
      const std::size_t at = y * rowValues + i;
      int prediction;
      // The first value of each component is predicted from 2^(precision-1). The rest of row 0
      // uses the left neighbour, the first column uses the value above, and every other value uses
      // the scan's predictor.
      if (y == 0 && i < r.components)
        prediction = 1 << (r.precision - 1);
      else if (y == 0)
        prediction = r.samples[at - r.components];
      else if (i < r.components)
        prediction = r.samples[at - rowValues];
      else
        prediction = predict(static_cast<int>(r.predictor), r.samples[at - r.components],
                             r.samples[at - rowValues], r.samples[at - rowValues - r.components]);
      r.samples[at] =
          static_cast<std::uint16_t>(((prediction + diff) % modulus + modulus) % modulus);
    }
  }
  // After the entropy data (and its one-bit padding) only EOI may follow.
  std::size_t q = in.position();
  // EOI must be exactly the last two bytes. The reader stops at a byte boundary, so the padding
  // bits of its last byte are dropped.
  if (q + 2 != s.size() || be16(s, q) != 0xFFD9) return r.error = "no EOI right after the scan", r;
  r.ok = true;
  return r;
}

}  // namespace zelvatrin::openengine::testing
