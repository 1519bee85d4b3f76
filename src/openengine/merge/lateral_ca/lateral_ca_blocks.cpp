#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"

#include <cmath>

#include "openengine/merge/lateral_ca/small_solve.h"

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
// A floor under each block's uncertainty, for the interpolator's own small bias, so that
// the sharpest blocks cannot outvote the rest on it.
constexpr double kSigmaFloor = 0.02;
constexpr int kIterations = 10;
constexpr double kConverged = 0.002;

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

StepResult linearisedStep(const std::vector<float>& shifted, const std::vector<float>& green) {
  StepResult step;
  std::array<double, 4> rhs{};
  double targetSquares = 0, targetSum = 0;
  for (std::uint32_t y = 1; y + 1 < kRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kRegionSide; ++x) {
      const auto at = std::size_t{y} * kRegionSide + x;
      const double c = shifted[at];
      const std::array<double, 4> row = {
          (shifted[at + 1] - shifted[at - 1]) / 2.0,
          (shifted[at + kRegionSide] - shifted[at - kRegionSide]) / 2.0,
          -green[std::size_t{kRegionFirst + y} * kCaWindowSide + kRegionFirst + x], -1.0};
      for (int i = 0; i < 4; ++i) {
        rhs[static_cast<std::size_t>(i)] -= row[static_cast<std::size_t>(i)] * c;
        for (int j = 0; j < 4; ++j)
          step.normal[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] +=
              row[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(j)];
      }
      targetSquares += c * c, targetSum += c, step.count += 1;
    }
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
  const double cxx = variance * inverse[0][0] + kSigmaFloor * kSigmaFloor;
  const double cyy = variance * inverse[1][1] + kSigmaFloor * kSigmaFloor;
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

}  // namespace

std::vector<float> shiftedCaRegion(const std::vector<float>& plane, double dy, double dx) {
  const double fy = std::floor(dy), fx = std::floor(dx);
  const auto wy = cubicWeights(dy - fy), wx = cubicWeights(dx - fx);
  const auto iy = static_cast<std::int64_t>(fy), ix = static_cast<std::int64_t>(fx);
  std::vector<float> rows(std::size_t{kRegionSide + 3} * kRegionSide);
  for (std::uint32_t r = 0; r < kRegionSide + 3; ++r) {
    const auto src = static_cast<std::size_t>(kRegionFirst + iy - 1 + r) * kCaWindowSide;
    for (std::uint32_t x = 0; x < kRegionSide; ++x) {
      const auto at = src + static_cast<std::size_t>(kRegionFirst + ix - 1 + x);
      rows[std::size_t{r} * kRegionSide + x] =
          wx[0] * plane[at] + wx[1] * plane[at + 1] + wx[2] * plane[at + 2] + wx[3] * plane[at + 3];
    }
  }
  std::vector<float> out(std::size_t{kRegionSide} * kRegionSide);
  for (std::uint32_t y = 0; y < kRegionSide; ++y)
    for (std::uint32_t x = 0; x < kRegionSide; ++x) {
      const auto at = std::size_t{y} * kRegionSide + x;
      out[at] = wy[0] * rows[at] + wy[1] * rows[at + kRegionSide] +
                wy[2] * rows[at + 2 * kRegionSide] + wy[3] * rows[at + 3 * kRegionSide];
    }
  return out;
}

std::array<float, 4> cubicWeights(double f) {
  const double f2 = f * f, f3 = f2 * f;
  return {static_cast<float>(-0.5 * f3 + f2 - 0.5 * f),
          static_cast<float>(1.5 * f3 - 2.5 * f2 + 1.0),
          static_cast<float>(-1.5 * f3 + 2.0 * f2 + 0.5 * f),
          static_cast<float>(0.5 * f3 - 0.5 * f2)};
}

BlockShift measureBlockShift(const std::vector<float>& colour, const std::vector<float>& green) {
  BlockShift shift;
  StepResult step;
  bool converged = false;
  for (int i = 0; i < kIterations && !converged; ++i) {
    step = linearisedStep(shiftedCaRegion(colour, shift.y, shift.x), green);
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

CaTerms caTermsAt(std::uint32_t width, std::uint32_t height, double x, double y) {
  const double cx = (width - 1.0) / 2, cy = (height - 1.0) / 2;
  const double corner = std::max(std::sqrt(cx * cx + cy * cy), 1.0);
  const double ux = (x - cx) / corner, uy = (y - cy) / corner;
  const double rho2 = ux * ux + uy * uy;
  return {{1, 0, ux, ux * rho2}, {0, 1, uy, uy * rho2}};
}

}  // namespace zelvatrin::openengine
