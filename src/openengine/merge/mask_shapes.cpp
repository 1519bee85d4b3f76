/*
 * Shape operations on a row-major 0/1 byte mask, all built on one separable box sum. squareSums
 * runs boxSum along the rows and then down the columns of those row sums. That gives each pixel
 * the count of set pixels in its (2·radius+1) square, clipped at the border. keepClustered, dilate
 * and softEdges each read those counts, while fillHoles floods clear pixels in from the border.
 * Counts are stored as uint16, so the square's area has to fit that range.
 */
#include "openengine/merge/mask_shapes.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {

// Sums of `values` over a window of ±radius along rows (step 1) or columns (step width).
template <typename Value>
void boxSum(const std::vector<Value>& values, std::vector<std::uint16_t>& sums,
            std::uint32_t width, std::uint32_t height, std::uint32_t radius, bool alongRows) {
  const std::uint32_t lines = alongRows ? height : width;
  const std::uint32_t length = alongRows ? width : height;
  // Columns are read with a stride of width, so the same routine serves both passes.
  const std::size_t step = alongRows ? 1 : width;
  for (std::uint32_t line = 0; line < lines; ++line) {
    const std::size_t start = alongRows ? std::size_t{line} * width : line;
    std::uint32_t sum = 0;
    // Preloads indices 0..radius-1, so after the add at i = 0 the window holds 0..radius. For
    // example, radius 1 gives v0+v1, then v0+v1+v2, then v1+v2+v3 once i > radius starts dropping
    // the oldest.
    for (std::uint32_t i = 0; i < std::min(radius, length); ++i) sum += values[start + i * step];
    for (std::uint32_t i = 0; i < length; ++i) {
      if (i + radius < length) sum += values[start + (i + radius) * step];
      if (i > radius) sum -= values[start + (i - radius - 1) * step];
      sums[start + i * step] = static_cast<std::uint16_t>(sum);
    }
  }
}

std::vector<std::uint16_t> squareSums(const BinaryMask& mask, std::uint32_t radius) {
  std::vector<std::uint16_t> rows(mask.bits.size()), both(mask.bits.size());
  boxSum(mask.bits, rows, mask.width, mask.height, radius, true);
  boxSum(rows, both, mask.width, mask.height, radius, false);
  return both;
}

}  // namespace

BinaryMask keepClustered(const BinaryMask& mask, int minimum) {
  // Radius 1 counts the pixel itself, so minimum 2 keeps a set pixel only when at least one of its
  // eight neighbours is set.
  const auto sums = squareSums(mask, 1);
  BinaryMask kept{mask.width, mask.height, std::vector<std::uint8_t>(mask.bits.size(), 0)};
  for (std::size_t i = 0; i < sums.size(); ++i)
    kept.bits[i] = mask.bits[i] != 0 && sums[i] >= minimum ? 1 : 0;
  return kept;
}

void dilate(BinaryMask& mask, std::uint32_t radius) {
  const auto sums = squareSums(mask, radius);
  for (std::size_t i = 0; i < sums.size(); ++i) mask.bits[i] = sums[i] != 0 ? 1 : 0;
}

void fillHoles(BinaryMask& mask) {
  const std::uint32_t w = mask.width, h = mask.height;
  if (w == 0 || h == 0) return;
  // 2 marks clear pixels the border reaches; whatever clear pixel is left is a hole.
  std::vector<std::size_t> pending;
  const auto visit = [&](std::size_t i) {
    // Only clear pixels are marked and pushed, each exactly once, so the stack never holds a pixel
    // twice and the flood ends.
    if (mask.bits[i] == 0) mask.bits[i] = 2, pending.push_back(i);
  };
  for (std::uint32_t x = 0; x < w; ++x) visit(x), visit(std::size_t{h - 1} * w + x);
  for (std::uint32_t y = 0; y < h; ++y) visit(std::size_t{y} * w), visit(std::size_t{y} * w + w - 1);
  while (!pending.empty()) {
    const std::size_t i = pending.back();
    pending.pop_back();
    const std::size_t x = i % w;
    if (x > 0) visit(i - 1);
    if (x + 1 < w) visit(i + 1);
    if (i >= w) visit(i - w);
    if (i + w < mask.bits.size()) visit(i + w);
  }
  // Border-reached clear pixels (2) go back to clear; set pixels and unreached clear pixels (the
  // holes) become 1.
  for (auto& b : mask.bits) b = b == 2 ? 0 : 1;
}

std::vector<std::uint8_t> softEdges(const BinaryMask& mask, std::uint32_t radius) {
  const auto sums = squareSums(mask, radius);
  const std::uint32_t area = (2 * radius + 1) * (2 * radius + 1);
  std::vector<std::uint8_t> weight(sums.size());
  for (std::size_t i = 0; i < sums.size(); ++i)
    weight[i] = static_cast<std::uint8_t>((sums[i] * 255u + area / 2) / area);
  return weight;
}

}  // namespace zelvatrin::openengine
