#pragma once
// Optimal Huffman code lengths for the JPEG encoders (T.81 annex K), shared by the lossless
// tile encoder and the baseline preview encoder.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvatrin::openengine {

/// Code sizes of the optimal Huffman code for `counts` plus one reserved symbol (index N,
/// count 1) that keeps the all-ones code free (T.81 figure K.1). On ties the larger symbol
/// value goes first.
template <std::size_t N>
std::array<std::uint32_t, N + 1> huffmanCodeSizes(const std::array<std::uint64_t, N>& counts) {
  std::array<std::uint64_t, N + 1> freq{};
  for (std::size_t v = 0; v < N; ++v) freq[v] = counts[v];
  freq[N] = 1;
  std::array<std::uint32_t, N + 1> size{};
  std::array<int, N + 1> others;
  others.fill(-1);
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int v = 0; v <= static_cast<int>(N); ++v) {
      const auto f = freq[static_cast<std::size_t>(v)];
      if (f == 0) continue;
      if (v1 < 0 || f <= freq[static_cast<std::size_t>(v1)])
        v2 = v1, v1 = v;
      else if (v2 < 0 || f <= freq[static_cast<std::size_t>(v2)])
        v2 = v;
    }
    if (v2 < 0) break;
    auto a = static_cast<std::size_t>(v1);
    const auto b = static_cast<std::size_t>(v2);
    freq[a] += freq[b];
    freq[b] = 0;
    for (++size[a]; others[a] >= 0; ++size[a]) a = static_cast<std::size_t>(others[a]);
    others[a] = v2;
    for (auto c = b;; c = static_cast<std::size_t>(others[c])) {
      ++size[c];
      if (others[c] < 0) break;
    }
  }
  return size;
}

/// How many codes have each length (index = length, 1 to 16): sizes from huffmanCodeSizes
/// with lengths above 16 folded back into range and the reserved code dropped (T.81 K.3).
template <std::size_t M>
std::array<std::uint32_t, M + 1> limitedLengthCounts(const std::array<std::uint32_t, M>& size) {
  static_assert(M > 16, "the fold works down to length 16");
  std::array<std::uint32_t, M + 1> bits{};
  for (const auto s : size)
    if (s > 0) ++bits[s];
  for (std::size_t i = M; i > 16; --i) {
    while (bits[i] > 0) {
      std::size_t j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2, ++bits[i - 1], bits[j + 1] += 2, --bits[j];
    }
  }
  std::size_t longest = 16;
  while (bits[longest] == 0) --longest;
  --bits[longest];  // the reserved symbol's code, the longest of all
  return bits;
}

}  // namespace zelvatrin::openengine
