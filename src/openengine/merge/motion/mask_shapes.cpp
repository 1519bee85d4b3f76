/*
 * Shape operations that turn a sorted list of motion hits into mask shapes. keepClustered filters
 * the list itself without building a picture, and windowAround turns the survivors into a small
 * mask cut from the larger picture. dilate, fillHoles and softEdges then work inside that window.
 * squareSums sums each row over ±radius, then keeps a running sum per column, moving one whole row
 * in and one out per output row so every read is sequential. Counts are uint16, so the square's
 * area has to fit that range.
 */
#include "openengine/merge/motion/mask_shapes.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {

// Sums of `values` over a window of ±radius along each row.
void rowSums(const std::vector<std::uint8_t>& values, std::vector<std::uint16_t>& sums,
             std::uint32_t width, std::uint32_t height, std::uint32_t radius) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = values.data() + std::size_t{y} * width;
    std::uint16_t* out = sums.data() + std::size_t{y} * width;
    std::uint32_t sum = 0;
    // Preloads indices 0..radius-1; each step adds the value radius ahead and drops the one
    // radius+1 behind, so out[i] sums the clipped window [i-radius, i+radius].
    for (std::uint32_t i = 0; i < std::min(radius, width); ++i) sum += in[i];
    for (std::uint32_t i = 0; i < width; ++i) {
      if (i + radius < width) sum += in[i + radius];
      if (i > radius) sum -= in[i - radius - 1];
      out[i] = static_cast<std::uint16_t>(sum);
    }
  }
}

// Sums over a square of ±radius: row sums, then a running sum down the columns kept
// one row at a time (so memory is read in order).
std::vector<std::uint16_t> squareSums(const BinaryMask& mask, std::uint32_t radius) {
  const std::uint32_t w = mask.width, h = mask.height;
  std::vector<std::uint16_t> rows(mask.bits.size()), both(mask.bits.size());
  rowSums(mask.bits, rows, w, h, radius);
  // The running column sums are 32-bit, and a row is only subtracted after it was added, so they
  // never wrap.
  std::vector<std::uint32_t> column(w, 0);
  const auto addRow = [&](std::uint32_t y, bool add) {
    const std::uint16_t* in = rows.data() + std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) column[x] = add ? column[x] + in[x] : column[x] - in[x];
  };
  // Before row 0 the columns hold rows 0..radius-1. Row y then adds row y+radius and drops row
  // y-radius-1; for example, radius 1 gives rows 0..1 at y 0, 0..2 at y 1 and 1..3 at y 2.
  for (std::uint32_t y = 0; y < std::min(radius, h); ++y) addRow(y, true);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (y + radius < h) addRow(y + radius, true);
    if (y > radius) addRow(y - radius - 1, false);
    std::uint16_t* out = both.data() + std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) out[x] = static_cast<std::uint16_t>(column[x]);
  }
  return both;
}

}  // namespace

std::vector<std::uint32_t> keepClustered(const std::vector<std::uint32_t>& sortedHits,
                                         std::uint32_t width, std::uint32_t height, int minimum) {
  // Where each row's hits start in the list, so a neighbour is looked up in its own row.
  std::vector<std::uint32_t> rowStart(std::size_t{height} + 1, 0);
  // Counts each row's hits one slot further on; the prefix sum then makes rowStart[y] the first
  // hit of row y. For example, width 10 and hits {3, 4, 25} give 0, 2, 2, 3. This needs the hits
  // ascending and inside the picture.
  for (const std::uint32_t hit : sortedHits) ++rowStart[hit / width + 1];
  for (std::size_t y = 0; y < height; ++y) rowStart[y + 1] += rowStart[y];
  const auto listed = [&](std::int64_t y, std::int64_t x) {
    // Neighbours outside the picture count as clear, so a hit on the border has to find its
    // company inside.
    if (y < 0 || x < 0 || y >= height || x >= width) return false;
    const auto first = sortedHits.begin() + rowStart[static_cast<std::size_t>(y)];
    const auto last = sortedHits.begin() + rowStart[static_cast<std::size_t>(y) + 1];
    // Searches only row y's slice of the list, which is sorted.
    return std::binary_search(first, last, static_cast<std::uint32_t>(y * width + x));
  };
  std::vector<std::uint32_t> kept;
  for (const std::uint32_t hit : sortedHits) {
    const std::int64_t y = hit / width, x = hit % width;
    int count = 0;
    // The 3 x 3 count includes the hit itself. With the example list, hits 3 and 4 find each other
    // and reach 2, while 25 counts only itself.
    for (std::int64_t dy = -1; dy <= 1; ++dy)
      for (std::int64_t dx = -1; dx <= 1; ++dx) count += listed(y + dy, x + dx) ? 1 : 0;
    if (count >= minimum) kept.push_back(hit);
  }
  return kept;
}

MaskWindow windowAround(const std::vector<std::uint32_t>& pixels, std::uint32_t width,
                        std::uint32_t height, std::uint32_t margin) {
  MaskWindow window;
  // No pixels, or a zero width, give a window with an empty 0 x 0 mask.
  if (pixels.empty() || width == 0) return window;
  std::uint32_t left = width, right = 0, top = height, bottom = 0;
  for (const std::uint32_t p : pixels) {
    const std::uint32_t y = p / width, x = p % width;
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
    bottom = std::max(bottom, y);
  }
  // The margin is clipped at the picture's edge. For example, width 100, pixels in columns 2..20
  // and margin 4 give left 0 and width min(99, 24) - 0 + 1 = 25.
  window.left = left > margin ? left - margin : 0;
  window.top = top > margin ? top - margin : 0;
  const std::uint32_t w = std::min(width - 1, right + margin) - window.left + 1;
  const std::uint32_t h = std::min(height - 1, bottom + margin) - window.top + 1;
  window.mask = {w, h, std::vector<std::uint8_t>(std::size_t{w} * h, 0)};
  for (const std::uint32_t p : pixels)
    window.mask.bits[std::size_t{p / width - window.top} * w + (p % width - window.left)] = 1;
  return window;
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
    if (mask.bits[i] == 0) mask.bits[i] = 2, pending.push_back(i);
  };
  for (std::uint32_t x = 0; x < w; ++x) visit(x), visit(std::size_t{h - 1} * w + x);
  for (std::uint32_t y = 0; y < h; ++y)
    visit(std::size_t{y} * w), visit(std::size_t{y} * w + w - 1);
  while (!pending.empty()) {
    const std::size_t i = pending.back();
    pending.pop_back();
    const std::size_t x = i % w;
    if (x > 0) visit(i - 1);
    if (x + 1 < w) visit(i + 1);
    if (i >= w) visit(i - w);
    if (i + w < mask.bits.size()) visit(i + w);
  }
  // Border-reached pixels (2) are cleared; set pixels and unreached clear pixels, the holes,
  // become 1.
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
