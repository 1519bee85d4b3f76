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
  std::int32_t minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
  for (const auto& f : frames) {
    if (f.image->width != first.width || f.image->height != first.height)
      return planFailure("the frames differ in size");
    minRow = std::min(minRow, f.dRow), maxRow = std::max(maxRow, f.dRow);
    minCol = std::min(minCol, f.dCol), maxCol = std::max(maxCol, f.dCol);
  }
  const auto spanRows = static_cast<std::uint32_t>(maxRow - minRow);
  const auto spanCols = static_cast<std::uint32_t>(maxCol - minCol);
  if (first.height <= spanRows || first.width <= spanCols ||
      first.samples.size() != std::size_t{first.width} * first.height)
    return planFailure("the frames are too small for their shifts");

  MergePlanResult result;
  result.samplesPerChannel = countsAt(frames, 0, 0);
  for (int parity = 1; parity < 4; ++parity)
    if (countsAt(frames, parity >> 1, parity & 1) != result.samplesPerChannel)
      return planFailure("the shifts do not sample every colour evenly");
  for (const auto count : result.samplesPerChannel)
    if (count == 0) return planFailure("the shifts leave a colour unsampled");
  result.geometry = {first.width - spanCols, first.height - spanRows, maxRow, maxCol};
  result.ok = true;
  return result;
}

void mergeRows(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
               std::uint32_t firstRow, std::uint32_t rowCount, std::uint16_t* out) {
  const auto& g = plan.geometry;
  const std::size_t rowValues = std::size_t{g.width} * 3;
  std::vector<std::int64_t> sums(rowValues);
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int64_t sceneRow = g.originRow + std::int64_t{firstRow + r};
    for (const auto& f : frames) {
      const std::int64_t sensorRow = sceneRow - f.dRow;
      const std::int64_t firstCol = g.originCol - f.dCol;
      const std::uint16_t* line =
          f.image->samples.data() + static_cast<std::size_t>(sensorRow) * f.image->width;
      for (std::uint32_t x = 0; x < g.width; ++x) {
        const std::int64_t col = firstCol + x;
        const auto site = siteOf(sensorRow, col);
        const auto channel = kChannelOfSite[site];
        sums[std::size_t{x} * 3 + channel] +=
            (std::int64_t{line[static_cast<std::size_t>(col)]} - f.black[site]) * f.gain[channel];
      }
    }
    std::uint16_t* target = out + std::size_t{r} * rowValues;
    for (std::size_t i = 0; i < rowValues; ++i) {
      const std::int64_t count = std::int64_t{plan.samplesPerChannel[i % 3]} * kUnitGain;
      const std::int64_t value = (sums[i] + count / 2) / count;
      target[i] = static_cast<std::uint16_t>(
          std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint16_t>::max()));
    }
  }
}

}  // namespace zelvatrin::openengine
