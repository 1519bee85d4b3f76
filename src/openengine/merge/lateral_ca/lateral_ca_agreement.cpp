#include <algorithm>
#include <cmath>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"
#include "openengine/common/median.h"

namespace zelvatrin::openengine {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Below this displacement (sensor pixels, the largest in the frame) lens CA cannot be told
// from the scene's own colour: coloured edges and textures move single blocks by tenths of
// a pixel, and enough of them can line up into a small radial pattern.
constexpr double kMinLensCa = 0.5;
// Scene colour (a red leaf on green moss) shifts a block by tenths of a pixel however sharp
// its edges are; each block's weight is capped at this uncertainty so that a few sharp
// blocks cannot decide alone.
constexpr double kSceneSigma = 0.1;
// Every group of blocks (each side of the centre, inner and outer half) must find the
// model's radial displacement on its own, within this share of it.
constexpr double kGroupTolerance = 0.5;
constexpr std::size_t kMinGroupBlocks = 2;
constexpr int kMinSides = 2;
// A lens moves colours radially; the displacement turned by a right angle (which no lens
// makes) is what scene colour finds as readily. It must stay below this share of the
// radial one.
constexpr double kMaxTangential = 0.25;
// The model must explain at least this share of the kept blocks' displacement.
constexpr double kMinExplained = 0.7;
// Blocks whose remaining displacement is beyond this many times the typical one are left out.
constexpr double kOutlierFactor = 16;
constexpr double kMedianChiSquare2 = 1.386;  // median of chi-square with two degrees of freedom

struct Sums {
  double rr = 0, ry = 0;
  std::size_t count = 0;
  double ratio() const { return rr > 0 ? ry / rr : 0; }
};

// A block's weight with its eigenvalues capped at 1 / kSceneSigma².
std::array<double, 3> cappedWeight(const BlockShift& s) {
  const double cap = 1 / (kSceneSigma * kSceneSigma);
  const double half = (s.wxx + s.wyy) / 2, det = s.wxx * s.wyy - s.wxy * s.wxy;
  const double largest = half + std::sqrt(std::max(half * half - det, 0.0));
  const double f = largest > cap ? cap / largest : 1.0;
  return {s.wxx * f, s.wxy * f, s.wyy * f};
}

double weighted(const std::array<double, 3>& w, const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return w[0] * a[0] * b[0] + w[1] * (a[0] * b[1] + a[1] * b[0]) + w[2] * a[1] * b[1];
}

CaPlaneFit doubt(CaPlaneFit fit, const char* reason) {
  fit.significant = false;
  fit.doubt = reason;
  return fit;
}

}  // namespace

CaPlaneFit confirmLensCa(const std::vector<CaBlock>& blocks, int plane, CaPlaneFit fit,
                         std::uint32_t width, std::uint32_t height, double pixelsPerSensorPixel) {
  if (!fit.significant) return fit;
  if (largestCaDisplacement(fit, width, height) < kMinLensCa * pixelsPerSensorPixel)
    return doubt(fit, "too small to tell from the scene's own colour");
  struct Entry {
    std::array<double, 2> radial, target;
    std::array<double, 3> w;
    double angle, rho;
  };
  std::vector<Entry> entries;
  const auto shifts = blockShiftsAtModel(blocks, plane, fit, width, height);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    const auto& s = shifts[i];
    if (!s.ok) continue;
    const auto t = caTermsAt(width, height, b.x, b.y);
    Entry e;
    e.radial = caDisplacement(t, {0, 0, fit.linear, fit.cubic});
    e.target = {s.x - fit.shiftX, s.y - fit.shiftY};
    e.w = cappedWeight(s);
    e.angle = std::atan2(t.y[2], t.x[2]);
    e.rho = std::hypot(t.x[2], t.y[2]);
    entries.push_back(e);
  }
  // Outliers against the model, judged on the typical block.
  std::vector<double> chi;
  for (const auto& e : entries) {
    const std::array<double, 2> r = {e.target[0] - e.radial[0], e.target[1] - e.radial[1]};
    chi.push_back(weighted(e.w, r, r));
  }
  std::vector<double> sorted = chi;
  const double limit = kOutlierFactor * std::max(medianInPlace(sorted), kMedianChiSquare2);
  std::vector<double> rhos;
  double model = 0, zero = 0;
  Sums all;
  double tt = 0, ty = 0, rt = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (chi[i] > limit) continue;
    const auto& e = entries[i];
    const std::array<double, 2> turned = {-e.radial[1], e.radial[0]};
    all.rr += weighted(e.w, e.radial, e.radial), all.ry += weighted(e.w, e.radial, e.target), ++all.count;
    tt += weighted(e.w, turned, turned), ty += weighted(e.w, turned, e.target), rt += weighted(e.w, e.radial, turned);
    model += chi[i], zero += weighted(e.w, e.target, e.target);
    rhos.push_back(e.rho);
  }
  if (all.count < 2 * kMinGroupBlocks) return doubt(fit, "too few blocks with detail shared by red, green and blue");
  // The radial and the turned displacement fitted together.
  const double det = all.rr * tt - rt * rt;
  const double turned = det > 0 ? (all.rr * ty - rt * all.ry) / det : 0;
  const double radial = det > 0 ? (tt * all.ry - rt * ty) / det : 0;
  const double explained = zero > 0 ? 1 - model / zero : 0;
  // Groups: the four sides of the centre and the inner and outer half of the blocks.
  const double middleRho = medianInPlace(rhos);
  std::array<Sums, 4> sides{};
  std::array<Sums, 2> bands{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (chi[i] > limit) continue;
    const auto& e = entries[i];
    const double rr = weighted(e.w, e.radial, e.radial), ry = weighted(e.w, e.radial, e.target);
    const auto side = static_cast<std::size_t>(std::lround((e.angle + kPi) / (kPi / 2))) % 4;
    for (Sums* g : {&sides[side], &bands[e.rho > middleRho ? 1 : 0]}) g->rr += rr, g->ry += ry, ++g->count;
  }
  int sidesSeen = 0;
  bool groupsAgree = true;
  const std::array<const Sums*, 6> groups = {&sides[0], &sides[1], &sides[2], &sides[3], &bands[0], &bands[1]};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g]->count < kMinGroupBlocks) continue;
    if (g < sides.size()) ++sidesSeen;
    groupsAgree = groupsAgree && std::abs(groups[g]->ratio() - 1) <= kGroupTolerance;
  }
  if (std::abs(turned) > kMaxTangential * std::abs(radial))
    return doubt(fit, "the displacement is not radial (scene colour, not the lens)");
  if (sidesSeen < kMinSides || !groupsAgree)
    return doubt(fit, "the sides and radii of the frame disagree (scene colour, not the lens)");
  if (explained < kMinExplained) return doubt(fit, "the model explains too little of the blocks' displacement");
  return fit;
}

}  // namespace zelvatrin::openengine
