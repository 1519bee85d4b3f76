#pragma once
// The largest raw image a frame may declare. The pre-flight check and the open engine
// both refuse beyond it, so a frame the engine would refuse never passes the check.

#include <cstdint>

namespace zelvatrin::tiff {

struct RawImageLimits {
  // The largest Z sensor is 8256 × 5504; merged 2× frames stay below this too.
  static constexpr std::uint32_t kMaxSide = 32768;
  // 2^28 samples (512 MB decoded) is far above any body and keeps damage from allocating.
  static constexpr std::uint64_t kMaxSamples = 1ull << 28;

  /// True when a raw image of this width and height is within the limits (0 counts as unknown).
  static constexpr bool fits(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxSide && height <= kMaxSide && std::uint64_t{width} * height <= kMaxSamples;
  }
};

}  // namespace zelvatrin::tiff
