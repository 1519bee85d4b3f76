#include "openengine/merge/light/row_gains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "openengine/common/median.h"
#include "openengine/merge/light/row_bands_fit.h"

namespace zelvatrin::openengine {
namespace {

// A row is cut into runs of this many columns (half of them green); a run's ratio is that
// of its sums, and the row's ratio the median of its runs'.
constexpr std::uint32_t kRun = 32;
constexpr std::uint32_t kFewestRunSamples = 12;  // of its 16 greens, clear of black and white
// Runs read per row, spread evenly: at most kRunsWanted, and fewer in tall frames, whose
// many rows the fit averages over (about kRunsPerFrame in all). Of frames taller than
// kRowsRead rows, every second (third...) row is read: bands span hundreds of rows there.
constexpr std::size_t kRunsWanted = 96;
constexpr std::size_t kFewestRunsWanted = 16;
constexpr std::size_t kRunsPerFrame = 32 * 1024;
constexpr std::size_t kRowsRead = 2048;
constexpr std::size_t kFewestRuns = 2;  // in each half of a row, or it is not measured
// A row further than this many noise deviations from its neighbours' median is dropped.
constexpr double kOutlierSigmas = 4;
// The smoothed gains are applied when their spread exceeds this many times what noise, or
// detail seen differently by the two halves of the rows, gives, and this share of the
// light (smaller bands are below what shows).
constexpr double kSignificance = 6;
constexpr double kSmallestSpread = 0.0015;
// Fewer measured rows than this share of the frame's leave it alone (each half of the
// rows needs half as many).
constexpr double kFewestRowsShare = 0.25;
// Runs at most this many times as textured as the plainest of the frame (kPlainShare of
// its runs) are read.
constexpr double kPlainShare = 0.2;
constexpr double kTextureTimesPlain = 2.5;
// Harmonics of the bands' period fitted (the ratio of two frames' bands holds a few).
constexpr std::size_t kHarmonics = 3;
// Neighbouring rows read much the same detail: their ratios scatter together.
constexpr double kRowsTogether = 8;

// A frame's green at a scene point: its own sample there, else the mean of the pair of
// neighbouring greens (left and right, or above and below) that agree better, so that
// lines along either direction are read along themselves; `doubt` is how far that pair
// disagreed (0 for its own sample).
struct Green {
  std::int32_t value, doubt;
};
Green greenAt(const PlacedFrame& f, std::int64_t row, std::int64_t col) {
  const Sample here = sampleAt(f, row, col);
  if (here.channel == 1) return {here.value, 0};
  const std::int32_t left = sampleAt(f, row, col - 1).value,
                     right = sampleAt(f, row, col + 1).value;
  const std::int32_t up = sampleAt(f, row - 1, col).value, down = sampleAt(f, row + 1, col).value;
  if (std::abs(left - right) <= std::abs(up - down))
    return {(left + right) / 2, std::abs(left - right)};
  return {(up + down) / 2, std::abs(up - down)};
}

// The same half a column further right when `halfCol`: the mean of the points either side.
Green greenBetween(const PlacedFrame& f, std::int64_t row, std::int64_t col, bool halfCol) {
  const Green here = greenAt(f, row, col);
  if (!halfCol) return here;
  const Green next = greenAt(f, row, col + 1);
  return {(here.value + next.value) / 2, here.doubt + next.doubt};
}

// One run's greens in the frame and the reference's green at the same points.
struct RunSums {
  double frameSum = 0, referenceSum = 0;
  std::int32_t frameLow = std::numeric_limits<std::int32_t>::max(), frameHigh = 0;
  std::int32_t referenceLow = std::numeric_limits<std::int32_t>::max(), referenceHigh = 0;
  double across = 0;  // the reference's steps from row to row, read between rows
  double doubt = 0;   // how far the neighbours either side of interpolated greens disagreed
  std::uint32_t count = 0;
  // How far the run is from flat: the spreads of both over their means, between rows
  // (where the reference is read between two, a horizontal edge or bar alters it) and
  // across interpolated greens.
  double texture() const {
    const double n = count;
    return (frameHigh - frameLow) * n / frameSum +
           (referenceHigh - referenceLow + (across + doubt) / n) * n / referenceSum;
  }
};

RunSums runSums(const PlacedFrame& reference, const PlacedFrame& frame, std::int64_t sceneRow,
                std::int64_t firstCol, double low, double high, const HalfPixelStep& half) {
  RunSums sums;
  for (std::int64_t sceneCol = firstCol; sceneCol < firstCol + kRun; ++sceneCol) {
    const Sample s = sampleAt(frame, sceneRow, sceneCol);
    if (s.channel != 1) continue;
    const Green above = greenBetween(reference, sceneRow, sceneCol, half.col);
    const Green below =
        half.row ? greenBetween(reference, sceneRow + 1, sceneCol, half.col) : above;
    // Half a row down, the reference's mean of its rows around the frame's row misreads
    // detail along the columns by its curvature; the frame's own row below, blended in the
    // mirrored way, misreads it by the same amount, so both are read a quarter row further.
    const Green under = half.row ? greenAt(frame, sceneRow + 1, sceneCol) : Green{s.value, 0};
    const std::int32_t v = half.row ? (3 * s.value + under.value) / 4 : s.value;
    const std::int32_t r = half.row ? (above.value + 3 * below.value) / 4 : above.value;
    if (v < low || r < low || v > high || r > high) continue;
    sums.across += std::abs(above.value - below.value);
    sums.doubt += (above.doubt + 3 * below.doubt + under.doubt) / 4.0;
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

// One run's texture and ratio, and which half of the row it lies in.
struct Run {
  double texture, ratio;
  bool left;
};

// The median ratio of the flatter half of `runs` (texture, ratio): detail finer than a
// pixel is seen differently by frames a pixel apart, so flat runs tell the light best.
// NaN with fewer than kFewestRuns.
double flatterHalfMedian(std::vector<std::pair<double, double>>& runs) {
  if (runs.size() < kFewestRuns) return std::nan("");
  std::sort(runs.begin(), runs.end());
  std::vector<double> ratios;
  for (std::size_t k = 0; k < std::max(kFewestRuns, runs.size() / 2); ++k)
    ratios.push_back(runs[k].second);
  return medianInPlace(ratios);
}

// Every measured run of every row of the overlap (rows by frame row).
std::vector<std::vector<Run>> rowRuns(const PlacedFrame& reference, const PlacedFrame& frame,
                                      const MergeGeometry& g, std::uint32_t clipLevel,
                                      const HalfPixelStep& half, std::size_t rowStep) {
  std::vector<std::vector<Run>> runs(frame.image->height);
  const std::uint16_t black = *std::max_element(frame.black.begin(), frame.black.end());
  const double range = clipLevel > black ? clipLevel - black : 1;
  const double low = range / 64.0, high = range * 0.9;
  // One pixel's margin keeps the reference's neighbours inside its frame.
  if (g.width < kRun + 3 || g.height < 4) return runs;
  const std::uint32_t runCount = (g.width - 3) / kRun;
  const std::size_t wanted =
      std::clamp<std::size_t>(kRunsPerFrame * rowStep / g.height, kFewestRunsWanted, kRunsWanted);
  const auto runStep = static_cast<std::uint32_t>(std::max<std::size_t>(1, runCount / wanted));
  for (std::uint32_t y = 1; y + 2 < g.height; ++y) {
    const std::int64_t sceneRow = g.originRow + std::int64_t{y};
    if (static_cast<std::size_t>(sceneRow - frame.dRow) % rowStep != 0) continue;
    auto& row = runs[static_cast<std::size_t>(sceneRow - frame.dRow)];
    for (std::uint32_t run = 0; run < runCount; run += runStep) {
      const RunSums sums = runSums(reference, frame, sceneRow,
                                   g.originCol + 1 + std::int64_t{run} * kRun, low, high, half);
      if (sums.count >= kFewestRunSamples)
        row.push_back({sums.texture(), sums.referenceSum / sums.frameSum, 2 * run < runCount});
    }
  }
  return runs;
}

// The texture above which a run is not read: a few times that of the flattest runs of the
// frame (its plain surfaces, which noise alone textures), so that detail (gratings, edges
// along the rows) never stands in for light where a row has no plain part.
double textureLimit(const std::vector<std::vector<Run>>& runs) {
  std::vector<double> textures;
  for (const auto& row : runs)
    for (const Run& run : row) textures.push_back(run.texture);
  if (textures.empty()) return 0;
  const auto at = textures.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<double>(textures.size()) * kPlainShare);
  std::nth_element(textures.begin(), at, textures.end());
  return kTextureTimesPlain * *at;
}

RowRatios rowRatios(const PlacedFrame& reference, const PlacedFrame& frame, const MergeGeometry& g,
                    std::uint32_t clipLevel, const HalfPixelStep& half, std::size_t rowStep) {
  const std::size_t rows = frame.image->height;
  RowRatios ratios{std::vector<double>(rows, std::nan("")), std::vector<double>(rows, std::nan("")),
                   std::vector<double>(rows, std::nan(""))};
  const auto runs = rowRuns(reference, frame, g, clipLevel, half, rowStep);
  const double limit = textureLimit(runs);
  std::vector<std::pair<double, double>> left, right, both;  // (texture, ratio) per run
  for (std::size_t y = 0; y < rows; ++y) {
    left.clear(), right.clear();
    for (const Run& run : runs[y])
      if (run.texture <= limit) (run.left ? left : right).emplace_back(run.texture, run.ratio);
    both = left;
    both.insert(both.end(), right.begin(), right.end());
    ratios.whole[y] = flatterHalfMedian(both);
    ratios.left[y] = flatterHalfMedian(left);
    ratios.right[y] = flatterHalfMedian(right);
  }
  return ratios;
}

// The noise of one row's ratio, from the differences of neighbouring rows read (bands are
// smooth along the rows, noise is not): a robust deviation of r(y) - mean of r(y ± step).
double rowNoise(const std::vector<double>& r, std::size_t step) {
  std::vector<double> d;
  for (std::size_t y = step; y + step < r.size(); ++y)
    if (!std::isnan(r[y - step]) && !std::isnan(r[y]) && !std::isnan(r[y + step]))
      d.push_back(std::abs(r[y] - (r[y - step] + r[y + step]) / 2));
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

// One set of row ratios (every `step`th row read) relative to their median, with rows that
// stand out dropped; empty when too few rows were measured.
std::vector<double> relativeRatios(std::vector<double> r, std::size_t reach, std::size_t step) {
  std::vector<double> measured;
  for (const double v : r)
    if (!std::isnan(v)) measured.push_back(v);
  if (static_cast<double>(measured.size() * step) <
      kFewestRowsShare * static_cast<double>(r.size()))
    return {};
  // The frame's level as a whole is the frame gains' to even out.
  const double level = medianInPlace(measured);
  for (double& v : r) v /= level;
  dropOutliers(r, rowNoise(r, step), reach);
  return r;
}

// The standard deviation of `values` about their mean.
double spreadOf(const std::vector<double>& values) {
  double sum = 0, sum2 = 0;
  for (const double v : values) sum += v, sum2 += v * v;
  const double n = static_cast<double>(values.size());
  return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
}

// Light along a row is one for the whole row: where the fits of the rows' halves (at
// `period`) disagree on the rows both read, detail speaks. Half their root mean square
// difference; NaN when either half, or the rows both read, are too few.
double halvesApart(const std::vector<double>& left, const std::vector<double>& right, double period,
                   std::size_t fewest) {
  const RowBandsFit leftFit = fitRowBandsAt(left, period, kHarmonics, fewest);
  const RowBandsFit rightFit = fitRowBandsAt(right, period, kHarmonics, fewest);
  if (leftFit.values.empty() || rightFit.values.empty()) return std::nan("");
  double sum = 0, both = 0;
  for (std::size_t y = 0; y < left.size(); ++y)
    if (!std::isnan(left[y]) && !std::isnan(right[y])) {
      const double d = leftFit.values[y] - rightFit.values[y];
      sum += d * d / 4, both += 1;
    }
  return both < static_cast<double>(fewest) ? std::nan("") : std::sqrt(sum / both);
}

}  // namespace

RowGains measureRowGains(const PlacedFrame& reference, const PlacedFrame& frame,
                         const MergeGeometry& overlap, std::uint32_t clipLevel, HalfPixelStep half,
                         double period) {
  RowGains gains;
  const std::size_t step = std::max<std::size_t>(1, frame.image->height / kRowsRead);
  const RowRatios r = rowRatios(reference, frame, overlap, clipLevel, half, step);
  // Outliers stand out from an eightieth of the height around them.
  const std::size_t reach = std::clamp<std::size_t>(r.whole.size() / 80, 6, 32);
  const auto fewest =
      static_cast<std::size_t>(kFewestRowsShare * static_cast<double>(r.whole.size() / step) / 2);
  const std::vector<double> whole = relativeRatios(r.whole, reach, step);
  if (whole.empty()) return gains;
  const RowBandsFit fit = period > 0 ? fitRowBandsAt(whole, period, kHarmonics, fewest)
                                     : fitRowBands(whole, kHarmonics, fewest);
  const double apart = halvesApart(relativeRatios(r.left, reach, step),
                                   relativeRatios(r.right, reach, step), fit.period, fewest);
  if (fit.values.empty() || std::isnan(apart)) return gains;
  gains.spread = spreadOf(fit.values);
  gains.period = fit.period;
  // What the rows' scatter leaves in the fit's few terms, with rows close together not
  // scattering apart (a run of rows reads the same detail).
  const double scatter =
      fit.residual * std::sqrt(static_cast<double>(2 * kHarmonics + 1) * kRowsTogether /
                               static_cast<double>(fit.measured));
  gains.noise = std::max(scatter, apart);
  if (gains.spread > kSignificance * gains.noise && gains.spread > kSmallestSpread)
    gains.factor = fit.values;
  return gains;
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
