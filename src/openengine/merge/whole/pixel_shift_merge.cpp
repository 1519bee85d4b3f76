/*
 * Plans and runs the merge of whole-pixel-shifted CFA frames into interleaved RGB. planMerge runs
 * first: it refuses frames of mixed size, frames too small for their shift span, and shifts with
 * uneven colour coverage. Its geometry and per-channel sample counts then drive mergeRows, which
 * accumulates each output row in 64-bit sums before dividing.
 */
#include "openengine/merge/whole/pixel_shift_merge.h"

#include <algorithm>
#include <limits>

#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

// Colour counts at a scene point of the given row/column parity.
std::array<std::uint32_t, 3> countsAt(const std::vector<PlacedFrame>& frames, int rowParity,
                                      int colParity) {
  std::array<std::uint32_t, 3> counts{};
  for (const auto& f : frames)
    ++counts[kChannelOfSite[siteOf(rowParity - f.dRow, colParity - f.dCol)]];
  return counts;
}

MergePlanResult planFailure(std::string error) {
  MergePlanResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

MergePlanResult planMerge(const std::vector<PlacedFrame>& frames) {
  if (frames.empty()) return planFailure("no frames to merge");
  const auto& first = *frames.front().image;
  // The bounds start at 0, so the unshifted position counts toward the span even when no frame
  // sits there.
  std::int32_t minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
  for (const auto& f : frames) {
    if (f.image->width != first.width || f.image->height != first.height)
      return planFailure("the frames differ in size");
    minRow = std::min(minRow, f.dRow), maxRow = std::max(maxRow, f.dRow);
    minCol = std::min(minCol, f.dCol), maxCol = std::max(maxCol, f.dCol);
  }
  const auto spanRows = static_cast<std::uint32_t>(maxRow - minRow);
  const auto spanCols = static_cast<std::uint32_t>(maxCol - minCol);
  // Every frame covers scene row r only for maxRow <= r <= minRow + height - 1, which leaves
  // height - spanRows rows.
  if (first.height <= spanRows || first.width <= spanCols ||
      first.samples.size() != std::size_t{first.width} * first.height)
    return planFailure("the frames are too small for their shifts");

  MergePlanResult result;
  result.samplesPerChannel = countsAt(frames, 0, 0);
  // Counts depend only on row and column parity, so comparing the other three parities covers
  // every point. The 4-shot tour gives {1, 2, 1} at each.
  for (int parity = 1; parity < 4; ++parity)
    if (countsAt(frames, parity >> 1, parity & 1) != result.samplesPerChannel)
      return planFailure("the shifts do not sample every colour evenly");
  for (const auto count : result.samplesPerChannel)
    if (count == 0) return planFailure("the shifts leave a colour unsampled");
  // The origin (maxRow, maxCol) keeps every frame's sensor row and first column non-negative in
  // mergeRows.
  result.geometry = {first.width - spanCols, first.height - spanRows, maxRow, maxCol};
  result.ok = true;
  return result;
}

void mergeRows(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
               std::uint32_t firstRow, std::uint32_t rowCount, std::uint16_t* out) {
  const auto& g = plan.geometry;
  const std::size_t rowValues = std::size_t{g.width} * 3;
  // The divisor of each channel's sum, and its power of two where it is one: a shift
  // then rounds the same (sums below zero end at 0 either way) without a division.
  std::array<std::int64_t, 3> count{};
  std::array<int, 3> shift{};
  for (std::size_t c = 0; c < 3; ++c) {
    // Gains are in 1/kUnitGain units, so dividing by samples * kUnitGain gives the mean in
    // recorded units. Two G samples give 2^15, a shift of 15.
    count[c] = std::int64_t{plan.samplesPerChannel[c]} * kUnitGain;
    shift[c] = -1;
    for (int bit = 0; bit < 62; ++bit)
      if (count[c] == std::int64_t{1} << bit) shift[c] = bit;
  }
  std::vector<std::int64_t> sums(rowValues);
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int64_t sceneRow = g.originRow + std::int64_t{firstRow + r};
    for (const auto& f : frames) {
      const std::int64_t sensorRow = sceneRow - f.dRow;
      const std::int64_t firstCol = g.originCol - f.dCol;
      const std::uint16_t* line = f.image->samples.data() +
                                  static_cast<std::size_t>(sensorRow) * f.image->width +
                                  static_cast<std::size_t>(firstCol);
      // Along a row the sites alternate between two: each keeps its channel, black and gain.
      std::array<std::size_t, 2> channel{};
      std::array<std::int64_t, 2> black{}, gain{};
      for (std::size_t k = 0; k < 2; ++k) {
        // Even x takes the site of column firstCol and odd x that of firstCol + 1. Both G1 and G2
        // add into channel 1.
        const auto site = siteOf(sensorRow, firstCol + static_cast<std::int64_t>(k));
        channel[k] = kChannelOfSite[site];
        black[k] = f.black[site];
        gain[k] = f.gain[channel[k]];
      }
      std::uint32_t x = 0;
      for (; x + 1 < g.width; x += 2) {
        sums[std::size_t{x} * 3 + channel[0]] += (std::int64_t{line[x]} - black[0]) * gain[0];
        sums[std::size_t{x + 1} * 3 + channel[1]] +=
            (std::int64_t{line[x + 1]} - black[1]) * gain[1];
      }
      if (x < g.width)
        sums[std::size_t{x} * 3 + channel[0]] += (std::int64_t{line[x]} - black[0]) * gain[0];
    }
    std::uint16_t* target = out + std::size_t{r} * rowValues;
    constexpr std::int64_t kLargest = std::numeric_limits<std::uint16_t>::max();
    for (std::size_t i = 0; i < rowValues; i += 3)
      for (std::size_t c = 0; c < 3; ++c) {
        // Adding half the divisor rounds to nearest. A negative sum stays below zero and clamps to
        // 0.
        const std::int64_t rounded = sums[i + c] + count[c] / 2;
        const std::int64_t value = shift[c] >= 0 ? rounded >> shift[c] : rounded / count[c];
        target[i + c] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, kLargest));
      }
  }
}

}  // namespace zelvatrin::openengine
