#pragma once
// Band-limited resampling for frames that stand off the half-pixel grid: a camera that
// jitters or turns sees the scene between the grid's cells, which nearest or linear reads
// would blur or alias in a way no real lens and sensor do. A quintic B-spline through the
// cells (prefiltered, so that it passes through them) keeps detail up to well past half
// the grid's Nyquist limit to within a few parts in 10^5.

#include <cstdint>
#include <vector>

namespace zelvatrin::burstgen {

/// A grid of three floats per cell, row-major.
struct CellGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgb;
};

/// A grid ready for reads between its cells: the cells and their spline coefficients.
struct SplineGrid {
  CellGrid cells;
  CellGrid coefficients;
};

/// Prefilters `cells` (edges mirrored) for splineAt.
SplineGrid makeSplineGrid(CellGrid cells);

/// Channel `c` at continuous (row, col) in cells, integer positions being the cells
/// themselves (returned exactly); beyond the grid the edge cells repeat.
double splineAt(const SplineGrid& grid, int c, double row, double col);

}  // namespace zelvatrin::burstgen
