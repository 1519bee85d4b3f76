#pragma once
// The colour filter layout the engine assumes: RGGB, with R at sensor position (0, 0).

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvatrin::openengine {

/// CFA site (0 R, 1 G1, 2 G2, 3 B) of a sensor position.
constexpr std::size_t siteOf(std::int64_t row, std::int64_t col) {
  return static_cast<std::size_t>(((row & 1) << 1) | (col & 1));
}

/// The colour channel (0 R, 1 G, 2 B) recorded at each site.
inline constexpr std::array<std::size_t, 4> kChannelOfSite{0, 1, 1, 2};

}  // namespace zelvatrin::openengine
