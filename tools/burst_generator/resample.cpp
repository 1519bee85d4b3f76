/*
 * Builds and evaluates a separable quintic B-spline over a three-channel cell grid. For each
 * channel, makeSplineGrid runs a recursive prefilter along every row and then every column,
 * storing the coefficients beside an untouched copy of the cells. splineAt then sums a 6 × 6
 * neighbourhood of coefficients with B-spline weights, clamping indices so that reads beyond the
 * grid reuse the edge coefficients. A grid must come from makeSplineGrid before splineAt reads it.
 */
#include "tools/burst_generator/resample.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvatrin::burstgen {
namespace {

constexpr int kTaps = 6;  // the quintic B-spline spans six cells
// The poles of the quintic B-spline's interpolation filter.
constexpr std::array<double, 2> kPoles{-0.43057534709997379, -0.043096288203264653};

// Mirror-boundary start of the causal pass, truncated where the pole has died away.
double causalStart(const std::vector<double>& c, double z) {
  // Terms beyond |z|^k < 1e-9 are dropped, which keeps about 25 for the first pole and 7 for the
  // second, or fewer on shorter lines.
  const std::size_t horizon = std::min(
      c.size(), static_cast<std::size_t>(std::ceil(std::log(1e-9) / std::log(std::abs(z)))));
  double sum = 0, zn = 1;
  for (std::size_t k = 0; k < horizon; ++k, zn *= z) sum += zn * c[k];
  return sum;
}

// Turns samples into coefficients whose quintic spline passes through the samples.
void prefilterLine(std::vector<double>& c) {
  const std::size_t n = c.size();
  if (n < 2) return;
  double gain = 1;
  // For these two poles the gain comes to 120, the same factor the weights divide by, so a
  // constant line keeps its value.
  for (double z : kPoles) gain *= (1 - z) * (1 - 1 / z);
  for (double& v : c) v *= gain;
  for (double z : kPoles) {
    c[0] = causalStart(c, z);
    for (std::size_t k = 1; k < n; ++k) c[k] += z * c[k - 1];
    // Anticausal start from the last two causal values; the loop below counts k from n - 2 down to
    // 0 without wrapping the unsigned index.
    c[n - 1] = z / (z * z - 1) * (z * c[n - 2] + c[n - 1]);
    for (std::size_t k = n - 1; k-- > 0;) c[k] = z * (c[k + 1] - c[k]);
  }
}

// x to the fifth, without the general power function (called for every tap of every read).
double fifth(double x) {
  const double square = x * x;
  return square * square * x;
}

// Quintic B-spline weights of taps floor(x) - 2 .. floor(x) + 3 for fraction f.
std::array<double, kTaps> weights(double f) {
  // Tap k sits at distance |k - 2 - f|; for f = 0 the weights are 1, 26, 66, 26, 1 and 0 over 120,
  // which sum to 1.
  std::array<double, kTaps> w{};
  for (int k = 0; k < kTaps; ++k) {
    const double x = std::abs(k - 2 - f);
    double v = 0;
    if (x < 3) v += fifth(3 - x);
    if (x < 2) v -= 6 * fifth(2 - x);
    if (x < 1) v += 15 * fifth(1 - x);
    w[static_cast<std::size_t>(k)] = v / 120;
  }
  return w;
}

std::size_t clampTo(double i, std::uint32_t n) {
  // Clamping the index repeats the edge coefficient for taps that fall outside the grid.
  return static_cast<std::size_t>(std::clamp(i, 0.0, n - 1.0));
}

}  // namespace

SplineGrid makeSplineGrid(CellGrid cells) {
  SplineGrid grid;
  // Copied before `cells` is moved into the grid at the end; copying after the move would read a
  // moved-from grid.
  grid.coefficients = cells;
  const std::size_t w = cells.width, h = cells.height;
  std::vector<float>& rgb = grid.coefficients.rgb;
  std::vector<double> line;
  for (int c = 0; c < 3; ++c) {
    const auto channel = static_cast<std::size_t>(c);
    for (std::size_t row = 0; row < h; ++row) {
      line.assign(w, 0);
      for (std::size_t x = 0; x < w; ++x) line[x] = rgb[(row * w + x) * 3 + channel];
      // Lines are filtered in double precision and stored back as float before the column pass
      // reads them.
      prefilterLine(line);
      for (std::size_t x = 0; x < w; ++x)
        rgb[(row * w + x) * 3 + channel] = static_cast<float>(line[x]);
    }
    for (std::size_t col = 0; col < w; ++col) {
      line.assign(h, 0);
      for (std::size_t y = 0; y < h; ++y) line[y] = rgb[(y * w + col) * 3 + channel];
      prefilterLine(line);
      for (std::size_t y = 0; y < h; ++y)
        rgb[(y * w + col) * 3 + channel] = static_cast<float>(line[y]);
    }
  }
  grid.cells = std::move(cells);
  return grid;
}

double splineAt(const SplineGrid& grid, int c, double row, double col) {
  const double fy = std::floor(row), fx = std::floor(col);
  const CellGrid& cells = grid.cells;
  // Whole positions return the cell itself rather than a sum of coefficients, so they come back
  // exact.
  if (fy == row && fx == col)
    return cells.rgb[(clampTo(fy, cells.height) * cells.width + clampTo(fx, cells.width)) * 3 +
                     static_cast<std::size_t>(c)];
  const auto wy = weights(row - fy), wx = weights(col - fx);
  // Column indices are clamped once and reused for all six rows; each row pointer is offset by the
  // channel, so consecutive columns lie three floats apart.
  std::array<std::size_t, kTaps> cols{};
  for (int i = 0; i < kTaps; ++i)
    cols[static_cast<std::size_t>(i)] = clampTo(fx - 2 + i, cells.width);
  double sum = 0;
  for (std::size_t j = 0; j < kTaps; ++j) {
    const float* line = grid.coefficients.rgb.data() +
                        clampTo(fy - 2 + static_cast<double>(j), cells.height) * cells.width * 3 +
                        static_cast<std::size_t>(c);
    double across = 0;
    for (std::size_t i = 0; i < kTaps; ++i) across += wx[i] * line[cols[i] * 3];
    sum += wy[j] * across;
  }
  return sum;
}

}  // namespace zelvatrin::burstgen
