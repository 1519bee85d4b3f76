#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "openengine/merge/lateral_ca/lateral_ca.h"
#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"

namespace zelvatrin::openengine {
namespace {

// Columns resampled with one displacement: the model changes by far less than a
// hundredth of a pixel over them, while the kernel weights are computed once.
constexpr std::uint32_t kSegment = 32;
// Rows the cubic kernel reaches beyond the displaced position (taps -1 .. +2), plus one.
constexpr std::uint32_t kKernelReach = 3;

// The rows the correction reads above and below a row: its largest vertical displacement.
std::uint32_t marginRows(const LateralCaModel& model) {
  double largest = 0;
  constexpr int kSteps = 16;
  for (int p = 0; p < 2; ++p) {
    if (!model.planes[static_cast<std::size_t>(p)].significant) continue;
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; j <= kSteps; ++j) {
        const double x = (model.width - 1.0) * i / kSteps, y = (model.height - 1.0) * j / kSteps;
        largest = std::max(largest, std::abs(caDisplacementAt(model, p, x, y)[1]));
      }
  }
  return static_cast<std::uint32_t>(std::ceil(largest)) + kKernelReach;
}

std::int64_t clampIndex(std::int64_t i, std::uint32_t size) {
  return std::clamp<std::int64_t>(i, 0, std::int64_t{size} - 1);
}

}  // namespace

LateralCaCorrector::LateralCaCorrector(const LateralCaModel& model, RgbRowSource source)
    : model_(model), source_(std::move(source)), margin_(marginRows(model)) {}

void LateralCaCorrector::loadRows(std::uint32_t first, std::uint32_t end) {
  const std::size_t rowValues = std::size_t{model_.width} * 3;
  if (first < cacheFirst_ || first > cacheEnd_ || cache_.empty()) {
    cacheFirst_ = cacheEnd_ = first;
    cache_.clear();
  }
  // Rows above the band are no longer needed: bands come top to bottom.
  cache_.erase(cache_.begin(),
               cache_.begin() + static_cast<std::ptrdiff_t>((first - cacheFirst_) * rowValues));
  cacheFirst_ = first;
  if (end <= cacheEnd_) return;
  const std::size_t old = cache_.size();
  cache_.resize(old + (end - cacheEnd_) * rowValues);
  source_(cacheEnd_, end - cacheEnd_, cache_.data() + old);
  cacheEnd_ = end;
}

const std::uint16_t* LateralCaCorrector::cachedRow(std::int64_t row) const {
  const auto r = static_cast<std::size_t>(clampIndex(row, model_.height) - cacheFirst_);
  return cache_.data() + r * model_.width * 3;
}

void LateralCaCorrector::resampleRow(int plane, std::uint32_t row, std::uint16_t* out) const {
  const auto channel = static_cast<std::size_t>(2 * plane);
  const std::uint32_t width = model_.width;
  for (std::uint32_t start = 0; start < width; start += kSegment) {
    const std::uint32_t length = std::min(kSegment, width - start);
    const auto d = caDisplacementAt(model_, plane, start + (length - 1) / 2.0, row);
    const double fy = std::floor(row + d[1]), fx = std::floor(d[0]);
    const auto wy = cubicWeights(row + d[1] - fy), wx = cubicWeights(d[0] - fx);
    const std::uint16_t* rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = cachedRow(static_cast<std::int64_t>(fy) - 1 + k);
    // Vertical pass into the columns the horizontal taps reach, edges repeated.
    const std::int64_t firstColumn = std::int64_t{start} + static_cast<std::int64_t>(fx) - 1;
    column_.resize(length + 3);
    const bool inside = firstColumn >= 0 && firstColumn + length + 3 <= std::int64_t{width};
    for (std::uint32_t i = 0; i < length + 3; ++i) {
      const auto column = inside ? firstColumn + i : clampIndex(firstColumn + i, width);
      const auto at = static_cast<std::size_t>(column) * 3 + channel;
      column_[i] =
          wy[0] * rows[0][at] + wy[1] * rows[1][at] + wy[2] * rows[2][at] + wy[3] * rows[3][at];
    }
    constexpr float kLargest = std::numeric_limits<std::uint16_t>::max();
    for (std::uint32_t x = 0; x < length; ++x) {
      const float v = wx[0] * column_[x] + wx[1] * column_[x + 1] + wx[2] * column_[x + 2] +
                      wx[3] * column_[x + 3];
      // Rounded to nearest; the cubic kernel can overshoot at edges, so clamp first.
      out[std::size_t{start + x} * 3 + channel] =
          static_cast<std::uint16_t>(std::clamp(v, 0.0f, kLargest) + 0.5f);
    }
  }
}

void LateralCaCorrector::correctRows(std::uint32_t firstRow, std::uint32_t rowCount,
                                     std::uint16_t* out) {
  const std::uint32_t first = firstRow > margin_ ? firstRow - margin_ : 0;
  const std::uint32_t end = std::min(model_.height, firstRow + rowCount + margin_);
  loadRows(first, end);
  const std::size_t rowValues = std::size_t{model_.width} * 3;
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    std::uint16_t* target = out + r * rowValues;
    std::memcpy(target, cachedRow(firstRow + r), rowValues * sizeof(std::uint16_t));
    for (int plane = 0; plane < 2; ++plane)
      if (model_.planes[static_cast<std::size_t>(plane)].significant)
        resampleRow(plane, firstRow + r, target);
  }
}

}  // namespace zelvatrin::openengine
