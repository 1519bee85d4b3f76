#include <algorithm>
#include <cmath>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"
#include "openengine/common/median.h"

namespace zelvatrin::openengine {
namespace {

// Scene colour (a red leaf on green moss) shifts a block by tenths of a pixel however sharp
// its edges are; each block's weight is capped at this uncertainty so that a few sharp
// blocks cannot decide alone.
constexpr double kSceneSigma = 0.1;
// Every group of blocks (each side of the centre, inner and outer half) must find the
// model's radial displacement on its own, within this share of it.
constexpr double kGroupTolerance = 0.5;
constexpr std::size_t kMinGroupBlocks = 2;
constexpr int kMinSides = 2;
// The model must explain at least this share of the kept blocks' displacement.
constexpr double kMinExplained = 0.7;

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

double weighted(const std::array<double, 3>& w, const std::array<double, 2>& a,
                const std::array<double, 2>& b) {
  return w[0] * a[0] * b[0] + w[1] * (a[0] * b[1] + a[1] * b[0]) + w[2] * a[1] * b[1];
}

CaPlaneFit doubt(CaPlaneFit fit, const char* reason) {
  fit.significant = false;
  fit.doubt = reason;
  return fit;
}

// One measured block seen from the model: its radial displacement under the fit, its own
// displacement less the fit's constant shift, its capped weight and its place in the frame.
struct Entry {
  std::array<double, 2> radial, target;
  std::array<double, 3> w;
  double angle, rho;
};

std::vector<Entry> entriesAbout(const std::vector<CaBlock>& blocks, int plane,
                                const CaPlaneFit& fit, std::uint32_t width, std::uint32_t height,
                                WorkerPool* pool) {
  std::vector<Entry> entries;
  const auto shifts = blockShiftsAtModel(blocks, plane, fit, width, height, pool);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& s = shifts[i];
    if (!s.ok) continue;
    const auto t = caTermsAt(width, height, blocks[i].x, blocks[i].y);
    entries.push_back({caDisplacement(t, {0, 0, fit.linear, fit.cubic}),
                       {s.x - fit.shiftX, s.y - fit.shiftY},
                       cappedWeight(s),
                       std::atan2(t.y[2], t.x[2]),
                       std::hypot(t.x[2], t.y[2])});
  }
  return entries;
}

// Each entry's squared, weighted remaining displacement and whether it is kept: outliers
// against the model are judged on the typical block.
struct Kept {
  std::vector<double> chi;
  std::vector<bool> kept;
};

Kept keptEntries(const std::vector<Entry>& entries) {
  Kept k;
  for (const auto& e : entries) {
    const std::array<double, 2> r = {e.target[0] - e.radial[0], e.target[1] - e.radial[1]};
    k.chi.push_back(weighted(e.w, r, r));
  }
  std::vector<double> sorted = k.chi;
  const double limit = kCaOutlierFactor * std::max(medianInPlace(sorted), kMedianChiSquare2);
  for (const double c : k.chi) k.kept.push_back(!(c > limit));
  return k;
}

// The kept entries summed: along the radial displacement and along it turned by a right
// angle, the weighted squares left about the model and about zero, and the radii.
struct Totals {
  Sums all;
  double tt = 0, ty = 0, rt = 0;
  double model = 0, zero = 0;
  std::vector<double> rhos;
};

Totals totalsOf(const std::vector<Entry>& entries, const Kept& k) {
  Totals t;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!k.kept[i]) continue;
    const auto& e = entries[i];
    const std::array<double, 2> turned = {-e.radial[1], e.radial[0]};
    t.all.rr += weighted(e.w, e.radial, e.radial), t.all.ry += weighted(e.w, e.radial, e.target),
        ++t.all.count;
    t.tt += weighted(e.w, turned, turned), t.ty += weighted(e.w, turned, e.target),
        t.rt += weighted(e.w, e.radial, turned);
    t.model += k.chi[i], t.zero += weighted(e.w, e.target, e.target);
    t.rhos.push_back(e.rho);
  }
  return t;
}

// Whether the turned displacement, fitted together with the radial one, stays small.
bool radialEnough(const Totals& t) {
  const double det = t.all.rr * t.tt - t.rt * t.rt;
  const double turned = det > 0 ? (t.all.rr * t.ty - t.rt * t.all.ry) / det : 0;
  const double radial = det > 0 ? (t.tt * t.all.ry - t.rt * t.ty) / det : 0;
  return std::abs(turned) <= kMaxTangential * std::abs(radial);
}

// Whether enough sides of the centre see blocks and every group (the four sides, the inner
// and the outer half) finds the model's radial displacement on its own.
bool groupsAgree(const std::vector<Entry>& entries, const Kept& k, double middleRho) {
  std::array<Sums, 6> groups{};  // four sides, then the inner and the outer half
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!k.kept[i]) continue;
    const auto& e = entries[i];
    const double rr = weighted(e.w, e.radial, e.radial), ry = weighted(e.w, e.radial, e.target);
    for (Sums* g : {&groups[sideOfCentre(e.angle)], &groups[e.rho > middleRho ? 5 : 4]})
      g->rr += rr, g->ry += ry, ++g->count;
  }
  int sidesSeen = 0;
  bool agree = true;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].count < kMinGroupBlocks) continue;
    if (g < 4) ++sidesSeen;
    agree = agree && std::abs(groups[g].ratio() - 1) <= kGroupTolerance;
  }
  return sidesSeen >= kMinSides && agree;
}

}  // namespace

CaPlaneFit confirmLensCa(const std::vector<CaBlock>& blocks, int plane, CaPlaneFit fit,
                         std::uint32_t width, std::uint32_t height, double pixelsPerSensorPixel,
                         WorkerPool* pool) {
  const double lensCa = kMinLensCa * pixelsPerSensorPixel;
  // A fit left as not significant says why where its radial displacement would matter.
  if (!fit.significant)
    return std::abs(cornerDisplacement(fit)) >= lensCa
               ? doubt(fit, "the blocks disagree too much to tell it from their own noise")
               : fit;
  if (largestCaDisplacement(fit, width, height) < lensCa)
    return doubt(fit, "too small to tell from the scene's own colour");
  const auto entries = entriesAbout(blocks, plane, fit, width, height, pool);
  const auto kept = keptEntries(entries);
  auto totals = totalsOf(entries, kept);
  if (totals.all.count < 2 * kMinGroupBlocks)
    return doubt(fit, "too few blocks with detail shared by red, green and blue");
  const double explained = totals.zero > 0 ? 1 - totals.model / totals.zero : 0;
  if (!radialEnough(totals))
    return doubt(fit, "the displacement is not radial (scene colour, not the lens)");
  if (!groupsAgree(entries, kept, medianInPlace(totals.rhos)))
    return doubt(fit, "the sides and radii of the frame disagree (scene colour, not the lens)");
  if (explained < kMinExplained)
    return doubt(fit, "the model explains too little of the blocks' displacement");
  // The radial displacement's standard error: the kept blocks' scatter about the model,
  // as a multiple of their own noise, over how much of the radial pattern they see.
  std::vector<double> chi;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (kept.kept[i]) chi.push_back(kept.chi[i]);
  const double scale = std::max(1.0, medianInPlace(chi) / kMedianChiSquare2);
  fit.cornerSigma = std::abs(cornerDisplacement(fit)) * std::sqrt(scale / totals.all.rr);
  return fit;
}

}  // namespace zelvatrin::openengine
