#pragma once
// The bounds every NEF metadata reader works under, each with the reason for its number:
// the pre-flight inspection, the burst finder, the engine's frame reader and the DNG
// writer's maker-note clean-up all take them from here.

#include <cstdint>

#include "tiff/tiff_reader.h"

namespace zelvatrin::nef_metadata {

struct NefLimits {
  /// Smallest file worth a look: the 8-byte header plus the smallest directory.
  static constexpr std::uint64_t kMinFileSize = 16;
  /// Real Nikon directories hold at most ~100 entries (84 in a Z50II maker note); the
  /// engine reads whole directories in memory up to this many.
  static constexpr std::uint32_t kMaxEntries = 1024;
  /// The pre-flight reads each directory from the file into one buffer; 512 entries bound
  /// it at 6,144 bytes.
  static constexpr std::uint32_t kMaxInspectionEntries = 512;
  /// IFD0, six SubIFDs, EXIF, interoperability and the maker note make about a dozen.
  static constexpr int kMaxIfds = 64;
  /// Z bodies write six SubIFDs; anything past this is damage, not a camera.
  static constexpr std::uint32_t kMaxSubIfds = 16;
  /// Model texts are short; longer values are cut, never allocated in full.
  static constexpr std::uint32_t kMaxAsciiBytes = 128;

  /// The walk the engine's parsers make under these bounds.
  static constexpr tiff::WalkLimits walk() { return {{0, kMaxEntries, true}, kMaxIfds}; }
};

}  // namespace zelvatrin::nef_metadata
