#pragma once
// Shape operations on a binary picture mask (one byte per pixel, 0 or 1), row-major.

#include <cstdint>
#include <vector>

namespace zelvatrin::openengine {

/// A mask and its size.
struct BinaryMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bits;
};

/// Of the pixels `sortedHits` lists (row-major indexes in a picture `width` wide and
/// `height` high, ascending), those with at least `minimum` listed pixels (themselves
/// included) in their 3 x 3 neighbourhood, ascending: isolated noise hits go, real
/// motion (dense hits) stays.
std::vector<std::uint32_t> keepClustered(const std::vector<std::uint32_t>& sortedHits,
                                         std::uint32_t width, std::uint32_t height, int minimum);

/// A part of a larger picture: where it starts and its mask.
struct MaskWindow {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  BinaryMask mask;
};

/// The window around the listed pixels (indexes in a picture `width` x `height`) with
/// `margin` pixels to spare on every side (less at the picture's edge), those pixels set.
MaskWindow windowAround(const std::vector<std::uint32_t>& pixels, std::uint32_t width,
                        std::uint32_t height, std::uint32_t margin);

/// Grows the mask by `radius` pixels (a square).
void dilate(BinaryMask& mask, std::uint32_t radius);

/// Sets every clear region the border cannot reach through clear pixels (holes).
void fillHoles(BinaryMask& mask);

/// 0..255 per pixel: the mask averaged over a square of `radius`, so the weight is 255
/// from `radius` pixels inside the mask's edge and falls to 0 `radius` pixels outside.
std::vector<std::uint8_t> softEdges(const BinaryMask& mask, std::uint32_t radius);

}  // namespace zelvatrin::openengine
