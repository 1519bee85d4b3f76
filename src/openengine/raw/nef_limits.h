#pragma once
// The directory bounds of a NEF stream (the file itself or its embedded maker note), each
// with the reason for its number.

#include <cstdint>

#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine {

struct NefLimits {
  // Real Nikon directories hold at most ~100 entries (84 in a Z50II maker note).
  static constexpr std::uint32_t kMaxEntries = 1024;
  // IFD0, six SubIFDs, EXIF, interoperability and the maker note make about a dozen.
  static constexpr int kMaxIfds = 64;
  // Z bodies write six SubIFDs; anything past this is damage, not a camera.
  static constexpr std::uint32_t kMaxSubIfds = 16;

  /// The walk the engine's parsers make under these bounds.
  static constexpr tiff::WalkLimits walk() {
    return {{0, kMaxEntries, true}, kMaxIfds};
  }
};

}  // namespace zelvatrin::openengine
