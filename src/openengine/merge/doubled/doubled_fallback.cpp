/*
 * For each output row the code trims the motion mask row down to its blocks with weight, then maps
 * that row and column span back onto the first frame in half-pixel steps. It demosaics the one or
 * two frame rows it needs, caching them, and averages the two or four frame pixels nearest each
 * output pixel. The result is blended into the merged value in proportion to the block's weight.
 * Work is split by output rows, and each row writes only its own pixels.
 */
#include "openengine/merge/doubled/doubled_fallback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "openengine/merge/motion/single_frame_demosaic.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {
namespace {

// Rounds toward negative infinity, which / does not do for negative values: -3 gives -2 and -1
// gives -1, so a half step before pixel 0 falls between pixels -1 and 0.
std::int64_t floorHalf(std::int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The first frame's demosaic along one of its rows, over a span of columns: two output
// rows and two output columns share each frame pixel.
class DemosaicedRow {
 public:
  // Consecutive output rows step the doubled frame row by one, so a frame row is usually
  // demosaiced once and reused by the next output row, as long as the span stays the same.
  void fill(const PlacedFrame& frame, std::int64_t row, std::int64_t first, std::int64_t last) {
    if (row == row_ && first == first_ && last == last_) return;
    row_ = row, first_ = first, last_ = last;
    values_.resize(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t c = first; c <= last; ++c)
      values_[static_cast<std::size_t>(c - first)] = demosaicAt(frame, row, c);
  }
  // `col` must lie in the span of the last fill; the index is not checked.
  const std::array<std::int32_t, 3>& at(std::int64_t col) const {
    return values_[static_cast<std::size_t>(col - first_)];
  }

 private:
  // last_ below first_ marks the cache empty; a real fill always has last ≥ first + 1, so it can
  // never match.
  std::int64_t row_ = -1, first_ = 0, last_ = -1;
  std::vector<std::array<std::int32_t, 3>> values_;
};

void blendRows(DoubledImage& image, const MotionMask& blocks, const PlacedFrame& first,
               FrameShift shift, std::uint32_t firstRow, std::uint32_t lastRow) {
  // Rows r and r + 1 differ in parity, so each keeps its own slot.
  std::array<DemosaicedRow, 2> rows;
  // Each block is two cells wide, so cell column x lies in block x / 2.
  const std::int64_t firstBlockCol = image.firstCellCol / 2;
  const std::int64_t lastBlockCol = (std::int64_t{image.firstCellCol} + image.width - 1) / 2;
  // The frame's row or column, doubled, under a sum buffer cell.
  const auto twiceRowOf = [&](std::int64_t cellRow) {
    // Example: with dRowHalf 1, cell row kMargin + 5 gives 4 (on frame row 2) and kMargin + 6
    // gives 5 (between rows 2 and 3).
    return cellRow - kDoubledMarginCells - shift.dRowHalf;
  };
  const auto twiceColOf = [&](std::int64_t x) {
    return std::int64_t{image.firstCellCol} + x - kDoubledMarginCells - shift.dColHalf;
  };
  std::array<double, 3> toOutput{};
  // The four demosaic values summed below are averaged here, then brought to the merged image's
  // units by its scale and channel factor.
  for (std::size_t c = 0; c < 3; ++c) toOutput[c] = image.scale * image.factor[c] / 4.0;
  for (std::uint32_t y = firstRow; y < lastRow; ++y) {
    const std::int64_t cellRow = std::int64_t{image.firstCellRow} + y;
    const std::uint8_t* weights =
        blocks.weight.data() + static_cast<std::size_t>(cellRow / 2) * blocks.width;
    std::int64_t from = firstBlockCol, to = lastBlockCol;
    while (from <= to && weights[from] == 0) ++from;
    while (to >= from && weights[to] == 0) --to;
    // A row whose blocks are all zero keeps its merged values.
    if (from > to) continue;
    const std::int64_t firstX = std::max<std::int64_t>(0, 2 * from - image.firstCellCol);
    const std::int64_t lastX =
        std::min<std::int64_t>(image.width - 1, 2 * to + 1 - image.firstCellCol);
    const std::int64_t twiceRow = twiceRowOf(cellRow);
    // On a frame row (even twiceRow) above and below coincide; otherwise they are consecutive
    // rows.
    const std::int64_t above = floorHalf(twiceRow), below = above + (twiceRow & 1);
    // The +1 keeps the right neighbour of the last column inside the cached span.
    const std::int64_t firstCol = floorHalf(twiceColOf(firstX)),
                       lastCol = floorHalf(twiceColOf(lastX)) + 1;
    DemosaicedRow& upper = rows[static_cast<std::size_t>(above & 1)];
    DemosaicedRow& lower = rows[static_cast<std::size_t>(below & 1)];
    upper.fill(first, above, firstCol, lastCol);
    lower.fill(first, below, firstCol, lastCol);
    std::uint16_t* out = image.rgb.data() + std::size_t{y} * image.width * 3;
    for (std::int64_t x = firstX; x <= lastX; ++x) {
      const std::int32_t w = weights[(image.firstCellCol + x) / 2];
      if (w == 0) continue;
      const std::int64_t twiceCol = twiceColOf(x);
      const std::int64_t left = floorHalf(twiceCol), right = left + (twiceCol & 1);
      for (std::size_t c = 0; c < 3; ++c) {
        // On a pixel both neighbours are that pixel, so the sum is four times it; halfway between
        // pixels it is twice each of two.
        const std::int64_t sum = std::int64_t{upper.at(left)[c]} + upper.at(right)[c] +
                                 lower.at(left)[c] + lower.at(right)[c];
        const double single = std::clamp(static_cast<double>(sum) * toOutput[c], 0.0, 65535.0);
        std::uint16_t& v = out[static_cast<std::size_t>(x) * 3 + c];
        // w / 255 of the result comes from the first frame: 255 replaces the value, 0 keeps it, 51
        // takes a fifth.
        v = static_cast<std::uint16_t>(std::lround((v * (255.0 - w) + single * w) / 255.0));
      }
    }
  }
}

}  // namespace

void blendFirstFrame(DoubledImage& image, const MotionMask& blocks, const PlacedFrame& first,
                     FrameShift shift, WorkerPool& pool) {
  // Nothing to blend: no mask, no columns or no frame.
  if (blocks.weight.empty() || image.width == 0 || first.image == nullptr) return;
  // Each share gets its own two-row cache inside blendRows.
  pool.forRowShares(image.height, [&](std::uint32_t from, std::uint32_t to) {
    blendRows(image, blocks, first, shift, from, to);
  });
}

}  // namespace zelvatrin::openengine
