/*
 * Turns Nikon's six fixed Huffman trees into canonical codes and compiles one into a 12-bit lookup
 * table: nikonTree picks a static tree, canonicalCodes numbers its codes length by length, and
 * buildLosslessTable writes each code into every index that starts with it, so one 12-bit peek
 * resolves a sample.
 */
#include "openengine/raw/nikon_huffman.h"

#include <algorithm>

namespace zelvatrin::openengine {

const NikonTree& nikonTree(int index) {
  static const std::array<NikonTree, 6> kTrees{{
      {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
       // 14 codes but 13 symbols listed: the last code maps to the table's zero padding.
       {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0}},
      {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
       {0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12}},
      {{0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12}},
      {{0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
       {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14}},
      {{0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0},
       {8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14}},
      {{0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0},
       {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}},
  }};
  // An index outside 0..5 clamps to the nearest tree instead of reading past the array.
  return kTrees[static_cast<std::size_t>(std::clamp(index, 0, 5))];
}

std::vector<HuffmanCode> canonicalCodes(const NikonTree& tree) {
  std::vector<HuffmanCode> codes;
  std::uint32_t code = 0;
  std::size_t next = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < tree.counts[static_cast<std::size_t>(length - 1)]; ++i) {
      const std::uint8_t symbol = next < tree.symbols.size() ? tree.symbols[next] : 0;
      codes.push_back({code, static_cast<std::uint8_t>(length), symbol});
      ++code;
      ++next;
    }
    // The shift makes the next length's codes one bit longer: one code of length 2 and two of
    // length 3 give 00, 010 and 011.
    code <<= 1;
  }
  return codes;
}

LosslessTable buildLosslessTable(int index) {
  LosslessTable table;
  table.minBitsPerSample = 64;
  for (const HuffmanCode& code : canonicalCodes(nikonTree(index))) {
    const int n = code.symbol & 0x0F;
    const int total = code.length + n;
    if (code.length > kLookupBits) continue;  // only lossy trees have codes this long
    table.minBitsPerSample = std::min(table.minBitsPerSample, total);
    if (total <= kLookupBits) {
      // Every index that starts with this code and these difference bits decodes fully.
      for (std::uint32_t v = 0; v < (1u << n); ++v) {
        const std::uint32_t prefix = (code.bits << n) | v;
        const int free = kLookupBits - total;
        for (std::uint32_t rest = 0; rest < (1u << free); ++rest) {
          // A 3-bit code with 4 difference bits leaves 5 free bits, so each of the 16 values fills
          // 32 entries.
          LookupEntry& e = table.entries[(prefix << free) | rest];
          e = {static_cast<std::int16_t>(extendDifference(v, n)), static_cast<std::uint8_t>(total),
               0};
        }
      }
      continue;
    }
    // A 10-bit code with 5 difference bits overruns 12, so its 4 entries keep only the code with
    // extraBits 5; indices that no code starts stay at length 0.
    const int free = kLookupBits - code.length;
    for (std::uint32_t rest = 0; rest < (1u << free); ++rest) {
      table.entries[(code.bits << free) | rest] = {0, code.length, static_cast<std::uint8_t>(n)};
    }
  }
  return table;
}

}  // namespace zelvatrin::openengine
