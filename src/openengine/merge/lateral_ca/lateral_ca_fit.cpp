#include <algorithm>
#include <cmath>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"
#include "openengine/common/median.h"
#include "openengine/merge/lateral_ca/small_solve.h"

namespace zelvatrin::openengine {
namespace {

// Fewer usable blocks than this give no fit; below kBlocksForCubic the radial term stays
// linear (a bent model needs blocks at many radii).
constexpr std::uint32_t kMinBlocks = 8;
constexpr std::uint32_t kBlocksForCubic = 24;
constexpr int kRefits = 4;
// A fit is corrected only when the model differs from "no CA" far beyond its noise and
// somewhere moves a colour by at least kMinCorrection; fits beyond kMaxCorrection are
// not trusted (the blocks measure at most a few pixels).
constexpr double kMinSignificance = 36;
constexpr double kMinCorrection = 0.1;
constexpr double kMaxCorrection = 8;

struct Normal {
  Matrix4 matrix{};
  std::array<double, 4> rhs{};
};

void addBlock(Normal& normal, const CaTerms& t, const BlockShift& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // W * J column i, with W the block's 2 x 2 weight.
    const double wx = s.wxx * t.x[i] + s.wxy * t.y[i];
    const double wy = s.wxy * t.x[i] + s.wyy * t.y[i];
    normal.rhs[i] += wx * s.x + wy * s.y;
    for (std::size_t j = 0; j < n; ++j) normal.matrix[i][j] += wx * t.x[j] + wy * t.y[j];
  }
}

double chiSquare(const CaTerms& t, const BlockShift& s, const std::array<double, 4>& theta) {
  const auto model = caDisplacement(t, theta);
  const double rx = s.x - model[0], ry = s.y - model[1];
  return s.wxx * rx * rx + 2 * s.wxy * rx * ry + s.wyy * ry * ry;
}

// The largest displacement the model gives at the corners and edge midpoints.
double largestDisplacement(const std::array<double, 4>& theta, std::uint32_t width,
                           std::uint32_t height) {
  double largest = 0;
  const double xs[] = {0, (width - 1.0) / 2, width - 1.0},
               ys[] = {0, (height - 1.0) / 2, height - 1.0};
  for (double y : ys)
    for (double x : xs) {
      const auto t = caTermsAt(width, height, x, y);
      double dx = 0, dy = 0;
      for (std::size_t i = 0; i < 4; ++i) dx += t.x[i] * theta[i], dy += t.y[i] * theta[i];
      largest = std::max(largest, std::hypot(dx, dy));
    }
  return largest;
}

}  // namespace

CaPlaneFit fitCaPlane(const std::vector<CaBlock>& blocks, int plane, std::uint32_t width,
                      std::uint32_t height, CaRadialTerms radialTerms) {
  const auto p = static_cast<std::size_t>(plane);
  std::vector<CaTerms> terms;
  std::vector<bool> used;
  for (const auto& b : blocks) {
    terms.push_back(caTermsAt(width, height, b.x, b.y));
    used.push_back(b.shifts[p].ok);
  }
  const auto usable = static_cast<std::uint32_t>(std::count(used.begin(), used.end(), true));
  if (usable < kMinBlocks) return {};
  const bool cubic = radialTerms == CaRadialTerms::linearAndCubic && usable >= kBlocksForCubic;
  const std::size_t n = cubic ? 4 : 3;
  std::array<double, 4> theta{};
  Normal normal;
  double scale = 1;
  for (int round = 0; round < kRefits; ++round) {
    normal = {};
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (used[i]) addBlock(normal, terms[i], blocks[i].shifts[p], n);
    if (!solveSmall(normal.matrix, normal.rhs, n, theta)) return {};
    std::vector<double> chi(blocks.size(), 0), kept;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].shifts[p].ok) chi[i] = chiSquare(terms[i], blocks[i].shifts[p], theta);
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (used[i]) kept.push_back(chi[i]);
    scale = std::max(1.0, medianInPlace(kept) / kMedianChiSquare2);
    for (std::size_t i = 0; i < blocks.size(); ++i)
      used[i] = blocks[i].shifts[p].ok && chi[i] <= kCaOutlierFactor * scale;
  }
  CaPlaneFit fit{theta[0], theta[1], theta[2], theta[3]};
  fit.blocksKept = static_cast<std::uint32_t>(std::count(used.begin(), used.end(), true));
  // The Wald statistic: how far the fitted model lies from zero in units of its noise.
  double wald = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) wald += theta[i] * normal.matrix[i][j] * theta[j];
  fit.significant = worthCorrecting(fit, wald / scale, width, height);
  return fit;
}

double largestCaDisplacement(const CaPlaneFit& fit, std::uint32_t width, std::uint32_t height) {
  return largestDisplacement({fit.shiftX, fit.shiftY, fit.linear, fit.cubic}, width, height);
}

bool worthCorrecting(const CaPlaneFit& fit, double statistic, std::uint32_t width,
                     std::uint32_t height) {
  const double largest = largestCaDisplacement(fit, width, height);
  return fit.blocksKept >= kMinBlocks && statistic >= kMinSignificance &&
         largest >= kMinCorrection && largest <= kMaxCorrection;
}

}  // namespace zelvatrin::openengine
