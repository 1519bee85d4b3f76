#pragma once
// The shape of light bands along a frame's rows. Light pulsing at a steady rate while the
// rows are read one after another at a steady rate repeats every so many rows, in every
// frame of a burst alike; only the phase differs. So the ratio of two frames' bands is
// periodic along the rows too, and a few harmonics of one period describe it over the
// whole frame: rows whose detail hides the light (gratings, star, zone plate) take it from
// the rows that show it.

#include <cstddef>
#include <vector>

namespace zelvatrin::openengine {

/// A periodic profile over a frame's rows.
struct RowBandsFit {
  double period = 0;           // in rows; 0: nothing fitted
  std::vector<double> values;  // the fitted profile at every row
  double residual = 0;         // root mean square of the measured rows about it
  std::size_t measured = 0;    // rows it was fitted to
};

/// Fits `ratios` (per row, NaN where not measured) with a constant and `harmonics`
/// harmonics of the period that fits best, between a few dozen rows and several frame
/// heights; nothing when fewer than `fewestRows` rows were measured.
RowBandsFit fitRowBands(const std::vector<double>& ratios, std::size_t harmonics,
                        std::size_t fewestRows);

/// The same with the period given (as fitted to another set of the frame's rows).
RowBandsFit fitRowBandsAt(const std::vector<double>& ratios, double period, std::size_t harmonics,
                          std::size_t fewestRows);

}  // namespace zelvatrin::openengine
