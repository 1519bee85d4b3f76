#pragma once
// Nikon's six fixed Huffman trees (JPEG DHT style: code counts per length, then symbols)
// and the lookup table the lossless decoder runs on.

#include <array>
#include <cstdint>
#include <vector>

namespace zelvatrin::openengine {

/// One fixed tree: how many codes of each length 1..16, then the symbols in code order.
/// A symbol's low nibble is the number of difference bits, its high nibble the lossy shift.
struct NikonTree {
  std::array<std::uint8_t, 16> counts;
  std::vector<std::uint8_t> symbols;
};

/// The tree with `index` 0..5: 0 lossy 12-bit, +1 after the split row, +2 lossless, +3 14-bit.
const NikonTree& nikonTree(int index);

/// One canonical code: its bits (right-aligned), length and symbol.
struct HuffmanCode {
  std::uint32_t bits = 0;
  std::uint8_t length = 0;
  std::uint8_t symbol = 0;
};

/// The canonical codes of `tree`, assigned length by length in increasing order as JPEG does.
std::vector<HuffmanCode> canonicalCodes(const NikonTree& tree);

/// Bits the lossless lookup table looks at in one step.
inline constexpr int kLookupBits = 12;

/// One lookup result. With `extraBits` = 0 the whole sample (code and difference bits) is
/// `length` bits and `diff` is final; otherwise `length` covers only the code and
/// `extraBits` difference bits follow. `length` 0 marks a bit pattern that is no code.
struct LookupEntry {
  std::int16_t diff = 0;
  std::uint8_t length = 0;
  std::uint8_t extraBits = 0;
};

/// A lossless tree compiled for decoding.
struct LosslessTable {
  std::array<LookupEntry, 1u << kLookupBits> entries{};
  int minBitsPerSample = 0;  // the fewest bits any sample can take: bounds a valid strip's size
};

/// Compiles lossless tree `index` (symbols must have a zero high nibble).
LosslessTable buildLosslessTable(int index);

/// The difference carried by `value`, the `n` bits that follow a code (JPEG "extend").
inline int extendDifference(std::uint32_t value, int n) {
  if (n == 0) return 0;
  const int v = static_cast<int>(value);
  return (value >> (n - 1)) != 0 ? v : v - ((1 << n) - 1);
}

}  // namespace zelvatrin::openengine
