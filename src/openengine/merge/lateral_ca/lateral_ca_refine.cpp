#include <algorithm>
#include <cmath>
#include <limits>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"
#include "openengine/common/median.h"
#include "openengine/merge/lateral_ca/small_solve.h"

namespace zelvatrin::openengine {
namespace {

constexpr int kRefinements = 6;
constexpr double kCornerConverged = 0.002;  // pixels of corner displacement
constexpr double kMaxBlockShift = 4.0;      // what a block's window can be shifted by

using Theta = std::array<double, 4>;
using Matrix6 = std::array<std::array<double, 6>, 6>;

// One block's normal equations over (model terms, gain, offset), and over (a shift of its
// own, gain, offset): what the block would still move by under the current model.
struct Joint {
  Matrix6 m{};
  std::array<double, 6> v{};
  Matrix4 local{};
  std::array<double, 4> localRhs{};
  double squares = 0;
  double count = 0;
};

// The block's pixels, linearised about the model: colour(p + D(p)) with D varying over the
// block, expanded to first order about the shift at the block's centre.
bool blockEquations(const CaBlock& b, int plane, const Theta& theta, std::size_t n,
                    std::uint32_t width, std::uint32_t height, Joint& joint) {
  const auto centre = caDisplacement(caTermsAt(width, height, b.x, b.y), theta);
  if (std::abs(centre[0]) > kMaxBlockShift || std::abs(centre[1]) > kMaxBlockShift) return false;
  const auto& colour = b.planes[static_cast<std::size_t>(2 * plane)];
  const auto shifted = shiftedCaRegion(colour, centre[1], centre[0]);
  const CaCentre frame = caCentreOf(width, height);
  for (std::uint32_t y = 1; y + 1 < kCaRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kCaRegionSide; ++x) {
      const auto at = std::size_t{y} * kCaRegionSide + x;
      const auto t = caTermsAt(frame, b.left + kCaRegionFirst + x, b.top + kCaRegionFirst + y);
      const auto d = caDisplacement(t, theta);
      const double gx = (shifted[at + 1] - shifted[at - 1]) / 2.0;
      const double gy = (shifted[at + kCaRegionSide] - shifted[at - kCaRegionSide]) / 2.0;
      const double value = shifted[at] + gx * (d[0] - centre[0]) + gy * (d[1] - centre[1]);
      std::array<double, 6> row{};
      for (std::size_t i = 0; i < n; ++i) row[i] = gx * t.x[i] + gy * t.y[i];
      row[4] = -b.planes[1][std::size_t{kCaRegionFirst + y} * kCaWindowSide + kCaRegionFirst + x];
      row[5] = -1;
      for (std::size_t i = 0; i < 6; ++i) {
        joint.v[i] -= row[i] * value;
        for (std::size_t j = i; j < 6; ++j) joint.m[i][j] += row[i] * row[j];
      }
      const std::array<double, 4> local = {gx, gy, row[4], row[5]};
      for (std::size_t i = 0; i < 4; ++i) {
        joint.localRhs[i] -= local[i] * value;
        // The lower half mirrors the upper: the same products summed in the same order.
        for (std::size_t j = i; j < 4; ++j) joint.local[i][j] += local[i] * local[j];
      }
      joint.squares += value * value, joint.count += 1;
    }
  for (std::size_t i = 1; i < 4; ++i)
    for (std::size_t j = 0; j < i; ++j) joint.local[i][j] = joint.local[j][i];
  return true;
}

// Adds the block's equations with its own gain and offset eliminated (Schur complement).
bool addReduced(const Joint& joint, Matrix4& normal, std::array<double, 4>& rhs) {
  const double a = joint.m[4][4], b = joint.m[4][5], d = joint.m[5][5];
  const double det = a * d - b * b;
  if (!(det > 0)) return false;
  const double inv[2][2] = {{d / det, -b / det}, {-b / det, a / det}};
  for (std::size_t i = 0; i < 4; ++i) {
    const double ci[2] = {joint.m[i][4], joint.m[i][5]};
    const double k0 = ci[0] * inv[0][0] + ci[1] * inv[1][0],
                 k1 = ci[0] * inv[0][1] + ci[1] * inv[1][1];
    rhs[i] += joint.v[i] - (k0 * joint.v[4] + k1 * joint.v[5]);
    for (std::size_t j = 0; j < 4; ++j) {
      const double mij = i <= j ? joint.m[i][j] : joint.m[j][i];
      normal[i][j] += mij - (k0 * joint.m[j][4] + k1 * joint.m[j][5]);
    }
  }
  return true;
}

// A block's own remaining shift beyond the model and its covariance (with the noise floor).
struct LocalShift {
  std::array<double, 4> shift{};
  double cxx = 0, cyy = 0, cxy = 0, det = 0;
};

// False when the block's equations cannot be solved or its covariance is degenerate.
bool localShiftOf(const Joint& joint, LocalShift& local) {
  Matrix4 inverse{};
  if (!solveSmall(joint.local, joint.localRhs, 4, local.shift) ||
      !invertSmall(joint.local, 4, inverse))
    return false;
  double explained = 0;
  for (std::size_t i = 0; i < 4; ++i) explained += local.shift[i] * joint.localRhs[i];
  const double variance = std::max(joint.squares - explained, 0.0) / (joint.count - 4);
  const double floor = kCaSigmaFloor * kCaSigmaFloor;
  local.cxx = variance * inverse[0][0] + floor, local.cyy = variance * inverse[1][1] + floor;
  local.cxy = variance * inverse[0][1];
  local.det = local.cxx * local.cyy - local.cxy * local.cxy;
  return local.det > 0;
}

// How far the block's own remaining shift lies from zero in units of its noise (squared);
// a large value marks a block the model cannot explain.
double remainingChiSquare(const Joint& joint) {
  LocalShift l;
  if (!localShiftOf(joint, l)) return std::numeric_limits<double>::infinity();
  const auto& d = l.shift;
  return (l.cyy * d[0] * d[0] - 2 * l.cxy * d[0] * d[1] + l.cxx * d[1] * d[1]) / l.det;
}

// Blocks to keep: those whose remaining shift is not far beyond the typical block's.
std::vector<bool> keptBlocks(const std::vector<double>& chi) {
  std::vector<double> finite;
  for (double c : chi)
    if (std::isfinite(c)) finite.push_back(c);
  if (finite.empty()) return std::vector<bool>(chi.size(), false);
  const auto middle = finite.begin() + static_cast<std::ptrdiff_t>(finite.size() / 2);
  std::nth_element(finite.begin(), middle, finite.end());
  const double limit = kCaOutlierFactor * std::max(1.0, *middle / kMedianChiSquare2);
  std::vector<bool> kept;
  for (double c : chi) kept.push_back(c <= limit);
  return kept;
}

// How much better the model explains the kept blocks than "no CA": the drop of their
// summed remaining chi-square, in units of the typical block's; counts the kept blocks.
double improvement(const std::vector<CaBlock>& blocks, int plane, const Theta& theta,
                   const std::vector<bool>& used, std::uint32_t width, std::uint32_t height,
                   std::uint32_t& kept, WorkerPool* pool) {
  const std::size_t n = theta[3] != 0 ? 4 : 3;
  constexpr double kUnmeasured = std::numeric_limits<double>::infinity();
  std::vector<std::array<double, 2>> chi(blocks.size(), {kUnmeasured, kUnmeasured});
  forEachCaBlock(pool, blocks.size(), [&](std::size_t i) {
    Joint withModel, without;
    if (used[i] && blockEquations(blocks[i], plane, theta, n, width, height, withModel) &&
        blockEquations(blocks[i], plane, Theta{}, n, width, height, without))
      chi[i] = {remainingChiSquare(withModel), remainingChiSquare(without)};
  });
  std::vector<double> atModel;
  double drop = 0;
  kept = 0;
  for (const auto& [a, b] : chi) {
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    atModel.push_back(a);
    drop += b - a;
    ++kept;
  }
  if (atModel.empty()) return 0;
  return drop / std::max(1.0, medianInPlace(atModel) / kMedianChiSquare2);
}

}  // namespace

std::vector<BlockShift> blockShiftsAtModel(const std::vector<CaBlock>& blocks, int plane,
                                           const CaPlaneFit& fit, std::uint32_t width,
                                           std::uint32_t height, WorkerPool* pool) {
  const Theta theta = {fit.shiftX, fit.shiftY, fit.linear, fit.cubic};
  const std::size_t n = fit.cubic != 0 ? 4 : 3;
  std::vector<BlockShift> shifts(blocks.size());
  forEachCaBlock(pool, blocks.size(), [&](std::size_t i) {
    Joint joint;
    if (!blocks[i].shifts[static_cast<std::size_t>(plane)].ok ||
        !blockEquations(blocks[i], plane, theta, n, width, height, joint))
      return;
    LocalShift l;
    if (!localShiftOf(joint, l)) return;
    const auto centre = caDisplacement(caTermsAt(width, height, blocks[i].x, blocks[i].y), theta);
    auto& s = shifts[i];
    s.ok = true;
    s.x = centre[0] + l.shift[0], s.y = centre[1] + l.shift[1];
    s.wxx = l.cyy / l.det, s.wyy = l.cxx / l.det, s.wxy = -l.cxy / l.det;
  });
  return shifts;
}

CaPlaneFit refineCaPlane(const std::vector<CaBlock>& blocks, int plane, CaPlaneFit fit,
                         std::uint32_t width, std::uint32_t height, WorkerPool* pool) {
  const std::size_t n = fit.cubic != 0 ? 4 : 3;
  Theta theta = {fit.shiftX, fit.shiftY, fit.linear, fit.cubic};
  std::vector<bool> used;
  for (const auto& b : blocks) used.push_back(b.shifts[static_cast<std::size_t>(plane)].ok);
  for (int iteration = 0; iteration < kRefinements; ++iteration) {
    Matrix4 normal{};
    std::array<double, 4> rhs{};
    std::vector<double> chi(blocks.size(), std::numeric_limits<double>::infinity());
    std::vector<Joint> joints(blocks.size());
    std::vector<char> measured(blocks.size(), 0);
    forEachCaBlock(pool, blocks.size(), [&](std::size_t i) {
      if (!blocks[i].shifts[static_cast<std::size_t>(plane)].ok ||
          !blockEquations(blocks[i], plane, theta, n, width, height, joints[i]))
        return;
      measured[i] = 1;
      chi[i] = remainingChiSquare(joints[i]);
    });
    // Summed in block order, so that the result does not depend on the threads.
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (measured[i] && used[i]) addReduced(joints[i], normal, rhs);
    std::array<double, 4> step{};
    if (!solveSmall(normal, rhs, n, step)) return fit;
    for (std::size_t i = 0; i < n; ++i) theta[i] += step[i];
    // Outliers are judged against the model the blocks were linearised about.
    used = keptBlocks(chi);
    if (std::abs(step[2] + step[3]) < kCornerConverged &&
        std::hypot(step[0], step[1]) < kCornerConverged)
      break;
  }
  if (!std::isfinite(theta[2] + theta[3])) return fit;
  fit.shiftX = theta[0], fit.shiftY = theta[1], fit.linear = theta[2], fit.cubic = theta[3];
  const double statistic =
      improvement(blocks, plane, theta, used, width, height, fit.blocksKept, pool);
  fit.significant = worthCorrecting(fit, statistic, width, height);
  return fit;
}

}  // namespace zelvatrin::openengine
