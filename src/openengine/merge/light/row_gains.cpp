#include "openengine/merge/light/row_gains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "openengine/common/median.h"

namespace zelvatrin::openengine {
namespace {

// A row is cut into runs of this many columns (half of them green); a run's ratio is that
// of its sums, and the row's ratio the median of its runs'.
constexpr std::uint32_t kRun = 32;
constexpr std::uint32_t kFewestRunSamples = 12;  // of its 16 greens, clear of black and white
constexpr std::size_t kRunsWanted = 96;          // runs read per row at most, spread evenly
constexpr std::size_t kFewestRuns = 4;           // in each half of a row, or it is not measured
// A row further than this many noise deviations from its neighbours' median is dropped.
constexpr double kOutlierSigmas = 4;
// The smoothed gains are applied when their spread exceeds this many times what noise, or
// detail seen differently by the two halves of the rows, gives, and this share of the
// light (smaller bands are below what shows).
constexpr double kSignificance = 6;
constexpr double kSmallestSpread = 0.0015;
// The reference read half a row off against itself: noise of a percent leaves frames half
// a row off unmeasurable (bands of a few percent would not stand kSignificance clear of
// it); photographs read a few tenths of a percent.
constexpr double kReadableNoise = 0.01;
// Fewer measured rows than this share of the frame's leave it alone.
constexpr double kFewestRowsShare = 0.5;

// One run's greens in the frame and the reference's green at the same points.
struct RunSums {
  double frameSum = 0, referenceSum = 0;
  std::int32_t frameLow = std::numeric_limits<std::int32_t>::max(), frameHigh = 0;
  std::int32_t referenceLow = std::numeric_limits<std::int32_t>::max(), referenceHigh = 0;
  double across = 0;  // the reference's steps from row to row, read between rows
  std::uint32_t count = 0;
  // How far the run is from flat: the spreads of both over their means, and between rows
  // (where the reference is read between two, a horizontal edge or bar alters it).
  double texture() const {
    const double n = count;
    return (frameHigh - frameLow) * n / frameSum +
           (referenceHigh - referenceLow + across / n) * n / referenceSum;
  }
};

RunSums runSums(const PlacedFrame& reference, const PlacedFrame& frame, std::int64_t sceneRow,
                std::int64_t firstCol, double low, double high, const HalfPixelStep& half) {
  RunSums sums;
  for (std::int64_t sceneCol = firstCol; sceneCol < firstCol + kRun; ++sceneCol) {
    const Sample s = sampleAt(frame, sceneRow, sceneCol);
    if (s.channel != 1) continue;
    const HalfPixelStep along{false, half.col};
    const std::int32_t above = referenceBetween(reference, sceneRow, sceneCol, 1, along);
    const std::int32_t below =
        half.row ? referenceBetween(reference, sceneRow + 1, sceneCol, 1, along) : above;
    // Half a row down, the reference's mean of its rows around the frame's row misreads
    // detail along the columns by its curvature; the frame's own row below, blended in the
    // mirrored way, misreads it by the same amount, so both are read a quarter row further.
    const std::int32_t v =
        half.row ? (3 * s.value + referenceAt(frame, sceneRow + 1, sceneCol, 1)) / 4 : s.value;
    const std::int32_t r = half.row ? (above + 3 * below) / 4 : above;
    if (v < low || r < low || v > high || r > high) continue;
    sums.across += std::abs(above - below);
    sums.frameSum += v, sums.referenceSum += r, ++sums.count;
    sums.frameLow = std::min(sums.frameLow, v);
    sums.frameHigh = std::max(sums.frameHigh, v);
    sums.referenceLow = std::min(sums.referenceLow, r);
    sums.referenceHigh = std::max(sums.referenceHigh, r);
  }
  return sums;
}

// Per row of the frame, the measured ratio reference / frame (NaN: not measured), over
// the whole row and over its left and right halves apart.
struct RowRatios {
  std::vector<double> whole, left, right;
};

// The median ratio of the flatter half of `runs` (texture, ratio, left): detail finer than
// a pixel is seen differently by frames a pixel apart, so flat runs tell the light best.
double flatterHalfMedian(std::vector<std::pair<double, double>>& runs) {
  std::sort(runs.begin(), runs.end());
  std::vector<double> ratios;
  for (std::size_t k = 0; k < std::max(kFewestRuns, runs.size() / 2); ++k)
    ratios.push_back(runs[k].second);
  return medianInPlace(ratios);
}

RowRatios rowRatios(const PlacedFrame& reference, const PlacedFrame& frame, const MergeGeometry& g,
                    std::uint32_t clipLevel, const HalfPixelStep& half) {
  const std::size_t rows = frame.image->height;
  RowRatios ratios{std::vector<double>(rows, std::nan("")), std::vector<double>(rows, std::nan("")),
                   std::vector<double>(rows, std::nan(""))};
  const std::uint16_t black = *std::max_element(frame.black.begin(), frame.black.end());
  const double range = clipLevel > black ? clipLevel - black : 1;
  const double low = range / 64.0, high = range * 0.9;
  // One pixel's margin keeps the reference's neighbours inside its frame.
  if (g.width < kRun + 3 || g.height < 4) return ratios;
  const std::uint32_t runCount = (g.width - 3) / kRun;
  const std::uint32_t runStep = std::max<std::uint32_t>(1, runCount / kRunsWanted);
  std::vector<std::pair<double, double>> left, right;  // (texture, ratio) per run
  for (std::uint32_t y = 1; y + 2 < g.height; ++y) {
    const std::int64_t sceneRow = g.originRow + std::int64_t{y};
    left.clear(), right.clear();
    for (std::uint32_t run = 0; run < runCount; run += runStep) {
      const RunSums sums = runSums(reference, frame, sceneRow,
                                   g.originCol + 1 + std::int64_t{run} * kRun, low, high, half);
      if (sums.count >= kFewestRunSamples)
        (2 * run < runCount ? left : right)
            .emplace_back(sums.texture(), sums.referenceSum / sums.frameSum);
    }
    if (left.size() < kFewestRuns || right.size() < kFewestRuns) continue;
    const auto at = static_cast<std::size_t>(sceneRow - frame.dRow);
    std::vector<std::pair<double, double>> both = left;
    both.insert(both.end(), right.begin(), right.end());
    ratios.whole[at] = flatterHalfMedian(both);
    ratios.left[at] = flatterHalfMedian(left);
    ratios.right[at] = flatterHalfMedian(right);
  }
  return ratios;
}

// The noise of one row's ratio, from the differences of neighbouring rows (bands are
// smooth along the rows, noise is not): a robust deviation of r(y) - mean of r(y ± 1).
double rowNoise(const std::vector<double>& r) {
  std::vector<double> d;
  for (std::size_t y = 1; y + 1 < r.size(); ++y)
    if (!std::isnan(r[y - 1]) && !std::isnan(r[y]) && !std::isnan(r[y + 1]))
      d.push_back(std::abs(r[y] - (r[y - 1] + r[y + 1]) / 2));
  return 1.4826 * medianInPlace(d) / std::sqrt(1.5);
}

// Drops rows further than kOutlierSigmas noise deviations from the median of the rows
// around them.
void dropOutliers(std::vector<double>& r, double noise, std::size_t reach) {
  const std::vector<double> measured = r;
  std::vector<double> around;
  for (std::size_t y = 0; y < r.size(); ++y) {
    if (std::isnan(r[y])) continue;
    around.clear();
    for (std::size_t k = y > reach ? y - reach : 0; k < std::min(r.size(), y + reach + 1); ++k)
      if (!std::isnan(measured[k])) around.push_back(measured[k]);
    if (std::abs(measured[y] - medianInPlace(around)) > kOutlierSigmas * noise) r[y] = std::nan("");
  }
}

// A quadratic fitted to the measured rows within `reach` of row y, at y; NaN with too few.
double localQuadratic(const std::vector<double>& r, std::size_t y, std::size_t reach) {
  // Normal equations in t = k - y: sums of t^0..t^4 and of r t^0..t^2.
  std::array<double, 5> st{};
  std::array<double, 3> sr{};
  for (std::size_t k = y > reach ? y - reach : 0; k < std::min(r.size(), y + reach + 1); ++k) {
    if (std::isnan(r[k])) continue;
    const double t = static_cast<double>(k) - static_cast<double>(y);
    double p = 1;
    for (std::size_t i = 0; i < 5; ++i, p *= t) {
      st[i] += p;
      if (i < 3) sr[i] += r[k] * p;
    }
  }
  if (st[0] < static_cast<double>(reach)) return std::nan("");
  // Cramer's rule for the constant term of [[s0 s1 s2][s1 s2 s3][s2 s3 s4]] a = sr.
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                       double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(st[0], st[1], st[2], st[1], st[2], st[3], st[2], st[3], st[4]);
  if (std::abs(det) < 1e-12) return std::nan("");
  return det3(sr[0], st[1], st[2], sr[1], st[2], st[3], sr[2], st[3], st[4]) / det;
}

// What noise of `rowNoise` per row leaves in a local quadratic over 2 reach + 1 rows:
// its centre weight's share of the variance.
double smoothedNoise(double noise, std::size_t reach) {
  const double m = static_cast<double>(reach);
  return noise * std::sqrt(3 * (3 * m * m + 3 * m - 1) / ((2 * m - 1) * (2 * m + 1) * (2 * m + 3)));
}

// Every row's factor from the fit; rows the fit does not reach take the nearest fitted.
std::vector<double> smoothedFactors(const std::vector<double>& r, std::size_t reach) {
  std::vector<double> f(r.size(), std::nan(""));
  for (std::size_t y = 0; y < r.size(); ++y) f[y] = localQuadratic(r, y, reach);
  const auto first = std::find_if(f.begin(), f.end(), [](double v) { return !std::isnan(v); });
  if (first == f.end()) return {};
  std::fill(f.begin(), first, *first);
  for (std::size_t y = 1; y < f.size(); ++y)
    if (std::isnan(f[y])) f[y] = f[y - 1];
  return f;
}

// The smoothed factors of one set of row ratios relative to their median, with outliers
// dropped; empty when too few rows were measured.
std::vector<double> smoothedProfile(std::vector<double> r, std::size_t reach, double& noise) {
  std::vector<double> measured;
  for (const double v : r)
    if (!std::isnan(v)) measured.push_back(v);
  if (static_cast<double>(measured.size()) < kFewestRowsShare * static_cast<double>(r.size()))
    return {};
  // The frame's level as a whole is the frame gains' to even out.
  const double level = medianInPlace(measured);
  for (double& v : r) v /= level;
  noise = smoothedNoise(rowNoise(r), reach);
  dropOutliers(r, rowNoise(r), reach);
  return smoothedFactors(r, reach);
}

}  // namespace

RowGains measureRowGains(const PlacedFrame& reference, const PlacedFrame& frame,
                         const MergeGeometry& overlap, std::uint32_t clipLevel,
                         HalfPixelStep half) {
  RowGains gains;
  const RowRatios r = rowRatios(reference, frame, overlap, clipLevel, half);
  // Bands a frame holds a few of at least: the fit spans an eightieth of the height.
  const std::size_t reach = std::clamp<std::size_t>(r.whole.size() / 80, 6, 32);
  double noise = 0, unused = 0;
  std::vector<double> factor = smoothedProfile(r.whole, reach, noise);
  const std::vector<double> left = smoothedProfile(r.left, reach, unused);
  const std::vector<double> right = smoothedProfile(r.right, reach, unused);
  if (factor.empty() || left.empty() || right.empty()) return gains;
  // Light along a row is one for the whole row: where the halves disagree, detail or
  // noise speaks, as much as in the whole's profile.
  double sum = 0, sum2 = 0, apart = 0;
  for (std::size_t y = 0; y < factor.size(); ++y) {
    sum += factor[y], sum2 += factor[y] * factor[y];
    apart += (left[y] - right[y]) * (left[y] - right[y]) / 4;
  }
  const double n = static_cast<double>(factor.size());
  gains.spread = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
  gains.noise = std::max(noise, std::sqrt(apart / n));
  if (gains.spread > kSignificance * gains.noise && gains.spread > kSmallestSpread)
    gains.factor = std::move(factor);
  return gains;
}

bool rowsReadableHalfOff(const PlacedFrame& reference, const MergeGeometry& overlap,
                         std::uint32_t clipLevel) {
  const RowGains self = measureRowGains(reference, reference, overlap, clipLevel, {true, false});
  return self.noise <= kReadableNoise;
}

void applyRowGains(const RowGains& gains, CfaImage& image,
                   const std::array<std::uint16_t, 4>& black, std::uint32_t clipLevel) {
  if (gains.factor.size() != image.height) return;
  const double highest = std::min<double>(clipLevel, 65535);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::uint16_t* line = image.samples.data() + std::size_t{row} * image.width;
    for (std::uint32_t col = 0; col < image.width; ++col) {
      if (line[col] >= clipLevel) continue;
      const double b = black[siteOf(row, col)];
      const double v = b + (line[col] - b) * gains.factor[row];
      line[col] = static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0, highest));
    }
  }
}

std::string describeRowGains(const std::vector<double>& spreads) {
  std::string text;
  for (std::size_t f = 0; f < spreads.size(); ++f) {
    if (spreads[f] <= 0) continue;
    char part[48];
    std::snprintf(part, sizeof part, "%sframe %zu %.1f %%", text.empty() ? "" : ", ", f + 1,
                  spreads[f] * 100);
    text += part;
  }
  return text;
}

}  // namespace zelvatrin::openengine
