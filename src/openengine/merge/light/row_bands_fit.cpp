#include "openengine/merge/light/row_bands_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "openengine/common/median.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::size_t kMostTerms = 9;  // a constant and four harmonics
using Terms = std::array<double, kMostTerms>;

// The periods looked at: from a 24th of the height (bands finer than that are not light a
// row-by-row readout shows) to four heights (a slow readout: part of one period).
constexpr double kFinestShare = 1.0 / 24, kCoarsestShare = 1 / 1.5;
constexpr double kFinestPeriod = 12;
// Steps in frequency that drift the phase by at most this (radians) over the frame.
constexpr double kPhaseStep = 0.5;
// The coarse search reads the rows in about this many blocks, the fine one in this many.
constexpr std::size_t kCoarseBlocks = 256, kFineBlocks = 1024;
// Rows further from the fit than this many robust deviations are dropped and the rest
// fitted again, this many times at most.
constexpr double kOutlierDeviations = 3;
constexpr std::size_t kRefits = 2;

// Weighted least squares of samples (position, value, weight) on the constant and
// `harmonics` harmonics of frequency `f` (cycles per row).
class HarmonicSums {
 public:
  HarmonicSums(double f, std::size_t harmonics) : f_(f), terms_(1 + 2 * harmonics) {}

  void add(double y, double value, double weight) {
    const Terms t = termsAt(y);
    squares_ += weight * value * value;
    for (std::size_t i = 0; i < terms_; ++i) {
      right_[i] += weight * t[i] * value;
      for (std::size_t j = 0; j <= i; ++j) normal_[i][j] += weight * t[i] * t[j];
    }
  }

  // The coefficients, or none when the sums do not determine them.
  std::optional<Terms> solve() const {
    std::array<Terms, kMostTerms> a{};
    Terms b = right_;
    for (std::size_t i = 0; i < terms_; ++i)
      for (std::size_t j = 0; j < terms_; ++j) a[i][j] = normal_[std::max(i, j)][std::min(i, j)];
    for (std::size_t k = 0; k < terms_; ++k) {  // Gaussian elimination, pivoting on rows
      std::size_t pivot = k;
      for (std::size_t i = k + 1; i < terms_; ++i)
        if (std::abs(a[i][k]) > std::abs(a[pivot][k])) pivot = i;
      if (std::abs(a[pivot][k]) < 1e-9 * std::max(1.0, std::abs(a[0][0]))) return std::nullopt;
      std::swap(a[k], a[pivot]), std::swap(b[k], b[pivot]);
      for (std::size_t i = k + 1; i < terms_; ++i) {
        const double m = a[i][k] / a[k][k];
        for (std::size_t j = k; j < terms_; ++j) a[i][j] -= m * a[k][j];
        b[i] -= m * b[k];
      }
    }
    Terms x{};
    for (std::size_t k = terms_; k-- > 0;) {
      double s = b[k];
      for (std::size_t j = k + 1; j < terms_; ++j) s -= a[k][j] * x[j];
      x[k] = s / a[k][k];
    }
    return x;
  }

  // The weighted squared residual of the solution `x`, from the sums alone.
  double misfit(const Terms& x) const {
    double explained = 0;
    for (std::size_t i = 0; i < terms_; ++i) explained += x[i] * right_[i];
    return std::max(0.0, squares_ - explained);
  }

  double at(const Terms& x, double y) const {
    const Terms t = termsAt(y);
    double v = 0;
    for (std::size_t i = 0; i < terms_; ++i) v += x[i] * t[i];
    return v;
  }

 private:
  Terms termsAt(double y) const {
    Terms t{};
    t[0] = 1;
    if (terms_ < 3) return t;
    // The fundamental's angle once; the harmonics by adding it up.
    const double a = 2 * std::numbers::pi * f_ * y;
    const double c = std::cos(a), s = std::sin(a);
    t[1] = c, t[2] = s;
    for (std::size_t h = 2; 2 * h < terms_; ++h) {
      t[2 * h - 1] = t[2 * h - 3] * c - t[2 * h - 2] * s;
      t[2 * h] = t[2 * h - 2] * c + t[2 * h - 3] * s;
    }
    return t;
  }

  double f_;
  std::size_t terms_;
  std::array<Terms, kMostTerms> normal_{};
  Terms right_{};
  double squares_ = 0;
};

// A measured point (row or block of rows): its centre row, mean ratio and weight.
struct Point {
  double y, value, weight;
};

// The weighted squared residual of the fit at frequency `f` (infinite when none).
double misfit(const std::vector<Point>& points, double f, std::size_t harmonics) {
  HarmonicSums sums(f, harmonics);
  for (const Point& p : points) sums.add(p.y, p.value, p.weight);
  const auto x = sums.solve();
  return x ? sums.misfit(*x) : INFINITY;
}

std::vector<Point> rowPoints(const std::vector<double>& ratios, std::size_t block) {
  std::vector<Point> points;
  for (std::size_t first = 0; first < ratios.size(); first += block) {
    double sum = 0, n = 0, rows = 0;
    for (std::size_t y = first; y < std::min(ratios.size(), first + block); ++y)
      if (!std::isnan(ratios[y])) sum += ratios[y], rows += static_cast<double>(y), n += 1;
    if (n > 0) points.push_back({rows / n, sum / n, n});
  }
  return points;
}

// The frequency (cycles per row) that fits best: its fundamental over blocks of rows
// first, then `harmonics` of it over finer blocks around the best, between the closest steps
// by a parabola through their misfits.
double bestFrequency(const std::vector<double>& ratios, std::size_t harmonics) {
  const double height = static_cast<double>(ratios.size());
  const double lowest = 1 / (kCoarsestShare * height);
  const double highest = 1 / std::max(kFinestPeriod, kFinestShare * height);
  const double step = kPhaseStep / (2 * std::numbers::pi * height);
  const std::vector<Point> blocks =
      rowPoints(ratios, std::max<std::size_t>(1, ratios.size() / kCoarseBlocks));
  double best = lowest, least = INFINITY;
  for (double f = lowest; f <= highest; f += step)
    if (const double m = misfit(blocks, f, 1); m < least) least = m, best = f;
  const std::vector<Point> rows =
      rowPoints(ratios, std::max<std::size_t>(1, ratios.size() / kFineBlocks));
  constexpr int kFine = 8;
  const double fine = step / kFine;
  std::array<double, 2 * kFine + 1> misfits{};
  for (int k = -kFine; k <= kFine; ++k)
    misfits[static_cast<std::size_t>(k + kFine)] =
        best + fine * k > 0 ? misfit(rows, best + fine * k, harmonics) : INFINITY;
  const auto at =
      static_cast<std::size_t>(std::min_element(misfits.begin(), misfits.end()) - misfits.begin());
  double refined = best + fine * (static_cast<double>(at) - kFine);
  if (at > 0 && at + 1 < misfits.size()) {
    const double below = misfits[at - 1], here = misfits[at], above = misfits[at + 1];
    const double curve = below - 2 * here + above;
    if (curve > 0 && std::isfinite(curve)) refined += fine * (below - above) / (2 * curve);
  }
  return refined;
}

}  // namespace

RowBandsFit fitRowBandsAt(const std::vector<double>& ratios, double period, std::size_t harmonics,
                          std::size_t fewestRows) {
  RowBandsFit fit;
  std::vector<Point> rows = rowPoints(ratios, 1);
  if (period <= 0) return fit;
  harmonics = std::min(harmonics, (kMostTerms - 1) / 2);
  for (std::size_t round = 0; round <= kRefits; ++round) {
    if (rows.size() < std::max<std::size_t>(fewestRows, 1)) return {};
    HarmonicSums sums(1 / period, harmonics);
    for (const Point& p : rows) sums.add(p.y, p.value, 1);
    const auto x = sums.solve();
    if (!x) return {};
    fit.values.resize(ratios.size());
    for (std::size_t y = 0; y < ratios.size(); ++y)
      fit.values[y] = sums.at(*x, static_cast<double>(y));
    // Rows whose detail misled them lie apart from the rest: dropped, and fitted again.
    std::vector<double> off;
    for (const Point& p : rows)
      off.push_back(std::abs(p.value - fit.values[static_cast<std::size_t>(p.y)]));
    double sum = 0;
    for (const double d : off) sum += d * d;
    fit.residual = std::sqrt(sum / static_cast<double>(rows.size()));
    fit.measured = rows.size();
    if (round == kRefits) break;
    std::vector<double> sorted = off;
    const double limit = kOutlierDeviations * 1.4826 * medianInPlace(sorted);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (off[k] <= limit) rows[kept++] = rows[k];
    if (kept == rows.size()) break;
    rows.resize(kept);
  }
  fit.period = period;
  return fit;
}

RowBandsFit fitRowBands(const std::vector<double>& ratios, std::size_t harmonics,
                        std::size_t fewestRows) {
  const auto measured = static_cast<std::size_t>(
      std::count_if(ratios.begin(), ratios.end(), [](double v) { return !std::isnan(v); }));
  if (measured < std::max<std::size_t>(fewestRows, 1)) return {};
  return fitRowBandsAt(ratios, 1 / bestFrequency(ratios, harmonics), harmonics, fewestRows);
}

}  // namespace zelvatrin::openengine
