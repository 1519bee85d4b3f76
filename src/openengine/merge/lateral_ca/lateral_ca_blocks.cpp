#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "openengine/merge/lateral_ca/small_solve.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {
namespace {

// Displacements beyond this are not measured: shifted samples would leave the window.
constexpr double kMaxMeasuredShift = 4.0;
// The colour must follow green (gain and offset) this well, or the block is not used:
// colour edges where only red or blue changes say nothing about the lens.
constexpr double kMinFitQuality = 0.8;
constexpr double kGiveUpFitQuality = 0.5;
// Blocks whose best-known direction is less certain than this carry no information.
constexpr double kMaxUsefulSigma = 0.1;
constexpr int kIterations = 30;
constexpr double kConverged = 0.002;
// Whole-pixel displacements tried before the linearised steps, which reach only about a
// pixel from where they start: lens CA moves colours by several pixels at the corners.
constexpr int kSearchReach = 3;
// Repeating or coloured texture matches at more than one displacement: a block whose
// best whole-pixel match has a rival (another peak, parted from it by a valley) this close
// in correlation is ambiguous and is left out. Along a straight edge the matches form
// one ridge without a valley, which the weights account for.
constexpr double kMinPeakLead = 0.1;
constexpr double kMinValley = 0.02;

constexpr std::uint32_t kRegionFirst = kCaRegionFirst;
constexpr std::uint32_t kRegionSide = kCaRegionSide;

// Least squares of colour(p + d + delta) = gain * green(p) + offset, linearised in delta:
// unknowns (delta x, delta y, gain, offset).
struct StepResult {
  bool ok = false;
  std::array<double, 4> solution{};
  Matrix4 normal{};
  double residual = 0;  // sum of squared residuals
  double spread = 0;    // sum of squared deviations of the shifted colour from its mean
  double count = 0;
};

// What a step's normal equations take from green alone, the same in every step of a
// block: the gain's and the offset's own terms.
struct GreenTerms {
  double squares = 0;  // gain × gain
  double sum = 0;      // gain × offset
  double count = 0;    // offset × offset
};

GreenTerms greenTerms(const std::vector<float>& green) {
  GreenTerms terms;
  for (std::uint32_t y = 1; y + 1 < kRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kRegionSide; ++x) {
      const double g = -green[std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst + x];
      terms.squares += g * g, terms.sum += g * -1.0, terms.count += 1;
    }
  return terms;
}

StepResult linearisedStep(const std::vector<float>& shifted, const std::vector<float>& green,
                          const GreenTerms& greenOnly) {
  StepResult step;
  // Each sum of the normal equations on its own: the lower half mirrors the upper, and
  // the offset's column with the shifted colour is its plain sum.
  double r0 = 0, r1 = 0, r2 = 0, targetSquares = 0, targetSum = 0;
  double n00 = 0, n01 = 0, n02 = 0, n03 = 0, n11 = 0, n12 = 0, n13 = 0;
  for (std::uint32_t y = 1; y + 1 < kRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kRegionSide; ++x) {
      const auto at = std::size_t{y} * kRegionSide + x;
      const double c = shifted[at];
      const double gx = (shifted[at + 1] - shifted[at - 1]) / 2.0;
      const double gy = (shifted[at + kRegionSide] - shifted[at - kRegionSide]) / 2.0;
      const double g = -green[std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst + x];
      r0 -= gx * c, r1 -= gy * c, r2 -= g * c;
      n00 += gx * gx, n01 += gx * gy, n02 += gx * g, n03 += gx * -1.0;
      n11 += gy * gy, n12 += gy * g, n13 += gy * -1.0;
      targetSquares += c * c, targetSum += c;
    }
  step.normal = {{{n00, n01, n02, n03},
                  {n01, n11, n12, n13},
                  {n02, n12, greenOnly.squares, greenOnly.sum},
                  {n03, n13, greenOnly.sum, greenOnly.count}}};
  step.count = greenOnly.count;
  const std::array<double, 4> rhs = {r0, r1, r2, targetSum};
  if (!solve4(step.normal, rhs, step.solution)) return step;
  double explained = 0;
  for (std::size_t i = 0; i < 4; ++i) explained += step.solution[i] * rhs[i];
  step.residual = std::max(targetSquares - explained, 0.0);
  step.spread = targetSquares - targetSum * targetSum / step.count;
  step.ok = step.spread > 0;
  return step;
}

// The displacement's weight: the inverse of its covariance with a floor added.
bool weighShift(const StepResult& step, BlockShift& shift) {
  Matrix4 inverse{};
  if (!invert4(step.normal, inverse)) return false;
  const double variance = step.residual / (step.count - 4);
  const double cxx = variance * inverse[0][0] + kCaSigmaFloor * kCaSigmaFloor;
  const double cyy = variance * inverse[1][1] + kCaSigmaFloor * kCaSigmaFloor;
  const double cxy = variance * inverse[0][1];
  const double det = cxx * cyy - cxy * cxy;
  if (!(det > 0)) return false;
  // The smaller eigenvalue of the covariance: the best-known direction.
  const double half = (cxx + cyy) / 2;
  const double best = half - std::sqrt(std::max(half * half - det, 0.0));
  if (best > kMaxUsefulSigma * kMaxUsefulSigma) return false;
  shift.wxx = cyy / det, shift.wyy = cxx / det, shift.wxy = -cxy / det;
  return true;
}

// Normalised correlation of colour(p + (dx, dy)) with green(p) over the measured region,
// for every whole-pixel displacement within kSearchReach.
using CorrelationGrid = std::array<std::array<double, 2 * kSearchReach + 1>, 2 * kSearchReach + 1>;

// The colour's sums over the measured region for `kLanes` displacements along a row,
// (firstDx, dy) onwards: of its samples, their squares and their products with green.
template <std::size_t kLanes>
struct CorrelationLanes {
  std::array<double, kLanes> c1{}, c2{}, cg{};

  CorrelationLanes(const std::vector<float>& colour, const std::vector<float>& green, int dy,
                   int firstDx) {
    for (std::uint32_t y = 0; y < kRegionSide; ++y) {
      const auto gRow = std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst;
      const auto cRow =
          static_cast<std::size_t>(std::int64_t{kRegionFirst + y} + dy) * kCaWindowSide +
          static_cast<std::size_t>(std::int64_t{kRegionFirst} + firstDx);
      for (std::uint32_t x = 0; x < kRegionSide; ++x) {
        const double g = green[gRow + x];
        for (std::size_t k = 0; k < kLanes; ++k) {
          const double c = colour[cRow + x + k];
          c1[k] += c, c2[k] += c * c, cg[k] += c * g;
        }
      }
    }
  }

  double correlation(std::size_t k, double n, double g1, double gVar) const {
    const double cVar = c2[k] - c1[k] * c1[k] / n, cov = cg[k] - c1[k] * g1 / n;
    return cVar > 0 && gVar > 0 ? cov / std::sqrt(cVar * gVar) : 0;
  }
};

// Whether every value of a window plane is a whole sample value, as those of the merged
// image are: sums of such values and of their products are then exact in double (they stay
// far below 2^53), whatever order they are added in.
bool holdsWholeSamples(const std::vector<float>& plane) {
  for (const float v : plane)
    if (!(v >= 0 && v <= 65535 && v == std::floor(v))) return false;
  return true;
}

// The whole-pixel correlations of planes of whole sample values, whose sums are exact in
// any order: the colour's sums and sums of squares come from running column sums, and
// only the products with green are summed per displacement, in interleaved parts.
class ExactCorrelations {
 public:
  ExactCorrelations(const std::vector<float>& colour, const std::vector<float>& green) {
    std::copy(colour.begin(), colour.end(), colour_.begin());
    for (std::uint32_t y = 0; y < kRegionSide; ++y)
      for (std::uint32_t x = 0; x < kRegionSide; ++x)
        green_[std::size_t{y} * kRegionSide + x] =
            green[std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst + x];
  }

  // Fills grid row `dy` (every dx) from green's own sums.
  void fillRow(int dy, double n, double g1, double gVar, CorrelationGrid& grid) const {
    // Column sums of the colour over the region's rows at this displacement, for every
    // column a displaced region reaches.
    constexpr std::uint32_t kColumns = kRegionSide + 2 * kSearchReach;
    constexpr std::uint32_t kFirstColumn = kRegionFirst - kSearchReach;
    std::array<double, kColumns> sum1{}, sum2{};
    const auto top = static_cast<std::size_t>(std::int64_t{kRegionFirst} + dy);
    for (std::uint32_t y = 0; y < kRegionSide; ++y) {
      const double* row = colour_.data() + (top + y) * kCaWindowSide + kFirstColumn;
      for (std::uint32_t x = 0; x < kColumns; ++x) sum1[x] += row[x], sum2[x] += row[x] * row[x];
    }
    for (int dx = -kSearchReach; dx <= kSearchReach; ++dx) {
      const auto shift = static_cast<std::size_t>(dx + kSearchReach);
      double c1 = 0, c2 = 0;
      for (std::uint32_t x = 0; x < kRegionSide; ++x) c1 += sum1[shift + x], c2 += sum2[shift + x];
      const double cg = products(top, kFirstColumn + shift);
      const double cVar = c2 - c1 * c1 / n, cov = cg - c1 * g1 / n;
      grid[static_cast<std::size_t>(dy + kSearchReach)][shift] =
          cVar > 0 && gVar > 0 ? cov / std::sqrt(cVar * gVar) : 0;
    }
  }

 private:
  // The sum of colour × green with the colour's region starting at (top, left).
  double products(std::size_t top, std::size_t left) const {
    constexpr std::uint32_t kParts = 4;
    std::array<double, kParts> parts{};
    for (std::uint32_t y = 0; y < kRegionSide; ++y) {
      const double* c = colour_.data() + (top + y) * kCaWindowSide + left;
      const double* g = green_.data() + std::size_t{y} * kRegionSide;
      std::uint32_t x = 0;
      for (; x + kParts <= kRegionSide; x += kParts)
        for (std::uint32_t k = 0; k < kParts; ++k) parts[k] += c[x + k] * g[x + k];
      for (; x < kRegionSide; ++x) parts[0] += c[x] * g[x];
    }
    return (parts[0] + parts[1]) + (parts[2] + parts[3]);
  }

  std::array<double, std::size_t{kCaWindowSide} * kCaWindowSide> colour_;
  std::array<double, std::size_t{kRegionSide} * kRegionSide> green_;
};

CorrelationGrid wholePixelCorrelations(const std::vector<float>& colour,
                                       const std::vector<float>& green) {
  CorrelationGrid grid{};
  const double n = double{kRegionSide} * kRegionSide;
  double g1 = 0, g2 = 0;
  for (std::uint32_t y = 0; y < kRegionSide; ++y)
    for (std::uint32_t x = 0; x < kRegionSide; ++x) {
      const double g = green[std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst + x];
      g1 += g, g2 += g * g;
    }
  const double gVar = g2 - g1 * g1 / n;
  if (holdsWholeSamples(colour) && holdsWholeSamples(green)) {
    // On the stack: a fresh heap block for every window costs page faults of its own.
    const ExactCorrelations exact(colour, green);
    for (int dy = -kSearchReach; dy <= kSearchReach; ++dy) exact.fillRow(dy, n, g1, gVar, grid);
    return grid;
  }
  for (int dy = -kSearchReach; dy <= kSearchReach; ++dy) {
    const auto row = static_cast<std::size_t>(dy + kSearchReach);
    // Four displacements side by side, then the other three: each sum adds its terms in
    // the order it would alone, while the processor overlaps the independent sums.
    CorrelationLanes<4> left(colour, green, dy, -kSearchReach);
    CorrelationLanes<3> right(colour, green, dy, 1);
    for (std::size_t k = 0; k < 4; ++k) grid[row][k] = left.correlation(k, n, g1, gVar);
    for (std::size_t k = 0; k < 3; ++k) grid[row][4 + k] = right.correlation(k, n, g1, gVar);
  }
  return grid;
}

// The best whole-pixel displacement, or false where a rival peak comes too close to it.
bool bestWholePixelShift(const CorrelationGrid& grid, int& bestX, int& bestY) {
  constexpr int kSide = 2 * kSearchReach + 1;
  const auto at = [&](int y, int x) {
    return grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  };
  int by = 0, bx = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (at(y, x) > at(by, bx)) by = y, bx = x;
  const double best = at(by, bx);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      if (std::max(std::abs(y - by), std::abs(x - bx)) < 2 || at(y, x) < best - kMinPeakLead)
        continue;
      // A rival only where the correlation dips between it and the best.
      const int steps = std::max(std::abs(y - by), std::abs(x - bx));
      double lowest = best;
      for (int k = 1; k < steps; ++k)
        lowest =
            std::min(lowest, at(by + static_cast<int>(std::lround(double(y - by) * k / steps)),
                                bx + static_cast<int>(std::lround(double(x - bx) * k / steps))));
      if (lowest < at(y, x) - kMinValley) return false;
    }
  bestX = bx - kSearchReach, bestY = by - kSearchReach;
  return true;
}

}  // namespace

void shiftedCaRegion(const std::vector<float>& plane, double dy, double dx,
                     std::vector<float>& out) {
  const double fy = std::floor(dy), fx = std::floor(dx);
  const auto wy = cubicWeights(dy - fy), wx = cubicWeights(dx - fx);
  const auto iy = static_cast<std::int64_t>(fy), ix = static_cast<std::int64_t>(fx);
  std::array<float, std::size_t{kRegionSide + 3} * kRegionSide> rows;
  for (std::uint32_t r = 0; r < kRegionSide + 3; ++r) {
    const auto src = static_cast<std::size_t>(kRegionFirst + iy - 1 + r) * kCaWindowSide;
    for (std::uint32_t x = 0; x < kRegionSide; ++x) {
      const auto at = src + static_cast<std::size_t>(kRegionFirst + ix - 1 + x);
      rows[std::size_t{r} * kRegionSide + x] =
          wx[0] * plane[at] + wx[1] * plane[at + 1] + wx[2] * plane[at + 2] + wx[3] * plane[at + 3];
    }
  }
  out.resize(std::size_t{kRegionSide} * kRegionSide);
  for (std::uint32_t y = 0; y < kRegionSide; ++y)
    for (std::uint32_t x = 0; x < kRegionSide; ++x) {
      const auto at = std::size_t{y} * kRegionSide + x;
      out[at] = wy[0] * rows[at] + wy[1] * rows[at + kRegionSide] +
                wy[2] * rows[at + 2 * kRegionSide] + wy[3] * rows[at + 3 * kRegionSide];
    }
}

std::vector<float> shiftedCaRegion(const std::vector<float>& plane, double dy, double dx) {
  std::vector<float> out;
  shiftedCaRegion(plane, dy, dx, out);
  return out;
}

std::array<float, 4> cubicWeights(double f) {
  const double f2 = f * f, f3 = f2 * f;
  return {
      static_cast<float>(-0.5 * f3 + f2 - 0.5 * f), static_cast<float>(1.5 * f3 - 2.5 * f2 + 1.0),
      static_cast<float>(-1.5 * f3 + 2.0 * f2 + 0.5 * f), static_cast<float>(0.5 * f3 - 0.5 * f2)};
}

namespace {

// The linearised steps from the best whole-pixel match.
BlockShift measureOn(const std::vector<float>& colour, const std::vector<float>& green) {
  BlockShift shift;
  int startX = 0, startY = 0;
  if (!bestWholePixelShift(wholePixelCorrelations(colour, green), startX, startY)) return {};
  shift.x = startX, shift.y = startY;
  StepResult step;
  bool converged = false;
  const GreenTerms greenOnly = greenTerms(green);
  std::vector<float> shifted;
  for (int i = 0; i < kIterations && !converged; ++i) {
    shiftedCaRegion(colour, shift.y, shift.x, shifted);
    step = linearisedStep(shifted, green, greenOnly);
    if (!step.ok) return {};
    // Flat blocks (noise only) and colour edges fail the fit at once: stop early, as most
    // blocks of a real frame do.
    if (1.0 - step.residual / step.spread < kGiveUpFitQuality) return {};
    shift.x += step.solution[0], shift.y += step.solution[1];
    if (std::abs(shift.x) > kMaxMeasuredShift || std::abs(shift.y) > kMaxMeasuredShift) return {};
    converged = std::hypot(step.solution[0], step.solution[1]) < kConverged;
  }
  if (!converged || 1.0 - step.residual / step.spread < kMinFitQuality) return {};
  shift.ok = weighShift(step, shift);
  return shift;
}

}  // namespace

std::vector<float> edgeStrength(const std::vector<float>& plane) {
  std::vector<float> out(plane.size(), 0.0f);
  for (std::uint32_t y = 1; y + 1 < kCaWindowSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kCaWindowSide; ++x) {
      const auto at = std::size_t{y} * kCaWindowSide + x;
      const double gx = plane[at + 1] - plane[at - 1],
                   gy = plane[at + kCaWindowSide] - plane[at - kCaWindowSide];
      // Window planes hold whole sample values: the sum of squares is exact, and its
      // rounded root lies too far from a float's rounding boundary for hypot's error
      // to matter, at a fraction of hypot's cost.
      out[at] = static_cast<float>(std::sqrt(gx * gx + gy * gy));
    }
  return out;
}

BlockShift measureBlockShift(const std::vector<float>& colour, const std::vector<float>& green,
                             const EdgePlanes& edges) {
  const auto direct = measureOn(colour, green);
  if (direct.ok) return direct;
  return edges ? measureOn(edges(false), edges(true))
               : measureOn(edgeStrength(colour), edgeStrength(green));
}

void forEachCaBlock(WorkerPool* pool, std::size_t count,
                    const std::function<void(std::size_t)>& work) {
  if (pool == nullptr || pool->threadCount() <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  // Blocks differ much in cost (a flat block gives up at once, an edge takes many steps):
  // each thread takes the next block as it finishes one, so none waits on another's share.
  std::atomic<std::size_t> next{0};
  pool->forRowShares(pool->threadCount(), [&](std::uint32_t, std::uint32_t) {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  });
}

CaCentre caCentreOf(std::uint32_t width, std::uint32_t height) {
  const double cx = (width - 1.0) / 2, cy = (height - 1.0) / 2;
  return {cx, cy, std::max(std::sqrt(cx * cx + cy * cy), 1.0)};
}

CaTerms caTermsAt(std::uint32_t width, std::uint32_t height, double x, double y) {
  return caTermsAt(caCentreOf(width, height), x, y);
}

}  // namespace zelvatrin::openengine
