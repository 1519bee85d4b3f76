#pragma once
// Comparing a frame with the reference frame of a burst at the same scene points: the
// frame's sample there, and the reference's value of the same colour at that point,
// interpolated where the reference has another colour or lies half a pixel off.

#include <cstdint>

#include "openengine/merge/whole/cfa_site.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Half a pixel beyond a whole-pixel shift, down (row) and right (col).
struct HalfPixelStep {
  bool row = false;
  bool col = false;
};

/// A frame's black-subtracted sample at a scene point, and its channel.
struct Sample {
  std::int32_t value;
  std::size_t channel;
};
/// The sample of `f` at scene point (sceneRow, sceneCol), which the frame must cover.
inline Sample sampleAt(const PlacedFrame& f, std::int64_t sceneRow, std::int64_t sceneCol) {
  const std::int64_t row = sceneRow - f.dRow, col = sceneCol - f.dCol;
  const auto site = siteOf(row, col);
  const std::uint16_t raw =
      f.image
          ->samples[static_cast<std::size_t>(row) * f.image->width + static_cast<std::size_t>(col)];
  return {std::int32_t{raw} - f.black[site], kChannelOfSite[site]};
}

/// The reference's channel `c` at a scene point: its own sample there, else the mean of
/// the two nearest samples of that channel on opposite sides (exact on a linear gradient,
/// so shading does not pass for a change of light). The reference must cover the point
/// and its neighbours.
inline std::int32_t referenceAt(const PlacedFrame& reference, std::int64_t row, std::int64_t col,
                                std::size_t c) {
  const Sample here = sampleAt(reference, row, col);
  if (here.channel == c) return here.value;
  std::int64_t dy = 1, dx = 1;  // red at blue or blue at red: a diagonal
  if (c == 1)
    dy = 0;  // green at red or blue: left and right
  else if (here.channel == 1)
    (sampleAt(reference, row, col + 1).channel == c ? dy : dx) = 0;
  return (sampleAt(reference, row - dy, col - dx).value +
          sampleAt(reference, row + dy, col + dx).value) /
         2;
}

/// The reference's channel `c` half a pixel beyond a scene point in the directions `half`
/// marks: the mean of the whole-pixel points around it (exact on a linear gradient too).
inline std::int32_t referenceBetween(const PlacedFrame& reference, std::int64_t row,
                                     std::int64_t col, std::size_t c, const HalfPixelStep& half) {
  if (!half.row && !half.col) return referenceAt(reference, row, col, c);
  std::int32_t sum = 0, count = 0;
  for (std::int64_t dy = 0; dy <= (half.row ? 1 : 0); ++dy)
    for (std::int64_t dx = 0; dx <= (half.col ? 1 : 0); ++dx, ++count)
      sum += referenceAt(reference, row + dy, col + dx, c);
  return sum / count;
}

}  // namespace zelvatrin::openengine
