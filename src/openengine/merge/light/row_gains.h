#pragma once
// Light that changes along the rows: LED or fluorescent light pulsing while the sensor is
// read row by row lays bands across each frame, at a phase of its own in every frame, and
// the merge would stack those bands into stripes and a colour maze along the rows. Each
// frame's light is measured row by row against the reference frame (the first) at the same
// scene rows, smoothed along the rows, and the frame's samples are evened out row by row
// before its frame gains are measured. Only bands that stand clear of the noise are
// evened out: an evenly lit burst is merged untouched.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/merge/light/reference_values.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// One frame's light along its rows against the reference.
struct RowGains {
  std::vector<double> factor;  // per row of the frame, what brings it to the reference;
                               // empty when its rows are even (nothing to apply)
  double spread = 0;           // standard deviation of the measured factors (a fraction)
  double noise = 0;            // what noise and detail alone would give them
  double period = 0;           // the bands' period in rows (0: none fitted)
};

/// Measures frame `frame` against `reference` row by row over the scene points `overlap`
/// (both frames must cover it), green samples only, clear of black and of `clipLevel` (raw
/// white). A row's ratio is the median over the flatter half of short runs of the row that
/// are plain for the frame (a moving object in part of a row does not shift it; detail
/// does not pass for light); single rows that stand out (an edge across the whole frame)
/// are dropped; the rest is fitted along the rows with a few harmonics of the period that
/// fits best, or of `period` (rows) when given, over the whole width and over each half
/// apart (row_bands_fit.h). The factors are kept (to apply) only when their spread stands
/// well clear of the fit's scatter and of the halves' disagreement. `half`: the frame lies
/// half a pixel further down or right than its whole shift.
RowGains measureRowGains(const PlacedFrame& reference, const PlacedFrame& frame,
                         const MergeGeometry& overlap, std::uint32_t clipLevel,
                         HalfPixelStep half = {}, double period = 0);

/// Multiplies each row's black-subtracted samples of `image` by the row's factor; samples
/// at or above `clipLevel` stay as they are (clipped light stays clipped). Nothing to do
/// for even rows.
void applyRowGains(const RowGains& gains, CfaImage& image,
                   const std::array<std::uint16_t, 4>& black, std::uint32_t clipLevel);

/// "frame 2 1.8 %, frame 4 2.1 %": the spread of the row gains of the frames that were
/// evened out (`spreads` per frame, 0 for the others); "" when none was.
std::string describeRowGains(const std::vector<double>& spreads);

}  // namespace zelvatrin::openengine
