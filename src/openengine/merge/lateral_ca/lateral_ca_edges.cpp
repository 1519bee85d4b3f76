#include <algorithm>
#include <array>
#include <cmath>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"

namespace zelvatrin::openengine {
namespace {

// Corner displacements searched, coarse steps first, then halved around the best.
constexpr double kReach = 4.0;
constexpr double kCoarseStep = 0.25;
constexpr double kFinestStep = 0.01;
// The blocks' summed gain in correlation from "no CA" to the found displacement must lie
// this many standard errors above zero (the gains differ much from block to block: with
// the radius, and with how much of each block's detail is edges).
constexpr double kMinGainScore = 3;
// The correlation of a block's edge strengths, at the displacement found on all blocks,
// that keeps it for the final search.
constexpr double kMinEdgeMatch = 0.8;
// Every group of blocks (each side of the centre, inner and outer half) must find at least
// kMinGroupShare of the displacement on its own, and at most kMaxGroupShare: a side whose
// coloured detail adds to the lens's may find more, no side of a lens finds much less.
constexpr double kMinGroupShare = 0.5;
constexpr double kMaxGroupShare = 2.0;
constexpr std::size_t kMinEdgeGroupBlocks = 4;
constexpr int kMinEdgeSides = 3;

// Green's own sums over the region a correlation measures, the same for every probe.
struct GreenRegion {
  double g1 = 0, g2 = 0, n = 0;
};

GreenRegion greenRegionOf(const std::vector<float>& green) {
  GreenRegion r;
  for (std::uint32_t y = 1; y + 1 < kCaRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kCaRegionSide; ++x) {
      const double g = green[std::size_t{kCaRegionFirst + y} * kCaWindowSide + kCaRegionFirst + x];
      r.g1 += g, r.g2 += g * g, r.n += 1;
    }
  return r;
}

// Normalised correlations of up to kMaxLanes shifted regions with green's region of the
// window, side by side: each sum adds its terms in the order it would alone, while the
// processor overlaps the independent sums.
constexpr std::size_t kMaxLanes = 4;

template <std::size_t kLanes>
void laneCorrelations(const std::array<std::vector<float>, kMaxLanes>& shifted,
                      const std::vector<float>& green, const GreenRegion& r, double* out) {
  std::array<double, kLanes> a1{}, a2{}, ag{};
  for (std::uint32_t y = 1; y + 1 < kCaRegionSide; ++y)
    for (std::uint32_t x = 1; x + 1 < kCaRegionSide; ++x) {
      const auto at = std::size_t{y} * kCaRegionSide + x;
      const double g = green[std::size_t{kCaRegionFirst + y} * kCaWindowSide + kCaRegionFirst + x];
      for (std::size_t k = 0; k < kLanes; ++k) {
        const double a = shifted[k][at];
        a1[k] += a, a2[k] += a * a, ag[k] += a * g;
      }
    }
  const double vg = r.g2 - r.g1 * r.g1 / r.n;
  for (std::size_t k = 0; k < kLanes; ++k) {
    const double va = a2[k] - a1[k] * a1[k] / r.n;
    out[k] = va > 0 && vg > 0 ? (ag[k] - a1[k] * r.g1 / r.n) / std::sqrt(va * vg) : 0;
  }
}

// The model: radial displacement `radial` at the corners, plus `turned` of it rotated by
// a right angle.
struct Probe {
  double radial = 0;
  double turned = 0;
};

// Every block's correlation, tabulated over a coarse grid of radial displacements first;
// sums over groups of blocks find their own peaks in the table.
class EdgeSearch {
 public:
  EdgeSearch(const std::vector<CaBlock>& blocks, int plane, std::uint32_t width,
             std::uint32_t height, WorkerPool* pool)
      : blocks_(blocks), plane_(static_cast<std::size_t>(2 * plane)), pool_(pool) {
    for (const auto& b : blocks) {
      const auto t = caTermsAt(width, height, b.x, b.y);
      units_.push_back({t.x[2], t.y[2]});
    }
    greens_.resize(blocks.size());
    forEachCaBlock(pool_, blocks.size(),
                   [&](std::size_t i) { greens_[i] = greenRegionOf(blocks_[i].planes[1]); });
    std::vector<Probe> grid;
    for (int j = 0; j < kGridSize; ++j) grid.push_back({gridValue(j), 0});
    table_ = correlations(grid);
  }

  // Each block's correlation of the colour's edge strength, moved by the probe's
  // displacement at the block's centre, with green's.
  std::vector<double> correlations(const Probe& p) const {
    return correlations(std::vector<Probe>{p}).front();
  }

  // The same for several probes, [probe][block]: a block's probes are measured together.
  std::vector<std::vector<double>> correlations(const std::vector<Probe>& probes) const {
    std::vector<std::vector<double>> out(probes.size(), std::vector<double>(blocks_.size()));
    forEachCaBlock(pool_, blocks_.size(), [&](std::size_t i) {
      const auto& u = units_[i];
      const auto& b = blocks_[i];
      std::array<std::vector<float>, kMaxLanes> shifted;
      std::array<double, kMaxLanes> values{};
      for (std::size_t first = 0; first < probes.size(); first += kMaxLanes) {
        const std::size_t lanes = std::min(kMaxLanes, probes.size() - first);
        for (std::size_t k = 0; k < lanes; ++k) {
          const Probe& p = probes[first + k];
          const double dx = p.radial * u[0] - p.turned * u[1],
                       dy = p.radial * u[1] + p.turned * u[0];
          shiftedCaRegion(b.planes[plane_], dy, dx, shifted[k]);
        }
        switch (lanes) {
          case 1: laneCorrelations<1>(shifted, b.planes[1], greens_[i], values.data()); break;
          case 2: laneCorrelations<2>(shifted, b.planes[1], greens_[i], values.data()); break;
          case 3: laneCorrelations<3>(shifted, b.planes[1], greens_[i], values.data()); break;
          default: laneCorrelations<4>(shifted, b.planes[1], greens_[i], values.data()); break;
        }
        for (std::size_t k = 0; k < lanes; ++k) out[first + k][i] = values[k];
      }
    });
    return out;
  }

  const std::vector<double>& withoutCa() const { return table_[kGridSize / 2]; }

  // The peak of the members' summed correlation in the table, between grid points.
  double coarsePeak(const std::vector<bool>& members) const {
    std::vector<double> sums;
    for (const auto& row : table_) sums.push_back(sum(row, members));
    const auto j = static_cast<int>(std::max_element(sums.begin(), sums.end()) - sums.begin());
    if (j == 0 || j + 1 == kGridSize) return gridValue(j);
    const double left = sums[static_cast<std::size_t>(j - 1)],
                 right = sums[static_cast<std::size_t>(j + 1)],
                 top = sums[static_cast<std::size_t>(j)];
    return gridValue(j) + kCoarseStep * parabolaPeak(left, top, right);
  }

  // The members' peak, from `start` in halving steps, then between the last samples.
  double finePeak(double start, const std::vector<bool>& members) const {
    // Both neighbours of a step are measured together.
    const auto pair = [&](double left, double right) {
      const auto both = correlations(std::vector<Probe>{{left, 0}, {right, 0}});
      return std::array<double, 2>{sum(both[0], members), sum(both[1], members)};
    };
    double value = start, top = sum(correlations(Probe{start, 0}), members);
    double step = kCoarseStep / 2;
    for (; step >= kFinestStep; step /= 2) {
      const auto [left, right] = pair(value - step, value + step);
      if (left > top && left >= right)
        top = left, value -= step;
      else if (right > top)
        top = right, value += step;
    }
    const auto [left, right] = pair(value - step, value + step);
    return value + step * parabolaPeak(left, top, right);
  }

  // Where the members' correlation peaks in the turned term, the radial one held, from
  // samples at none and at `reach` either way.
  double turnedPeak(double radial, double reach, const std::vector<bool>& members) const {
    const auto three =
        correlations(std::vector<Probe>{{radial, -reach}, {radial, 0}, {radial, reach}});
    return reach *
           parabolaPeak(sum(three[0], members), sum(three[1], members), sum(three[2], members));
  }

  const std::array<double, 2>& unit(std::size_t i) const { return units_[i]; }
  std::size_t size() const { return blocks_.size(); }

 private:
  static constexpr int kGridSize = 2 * static_cast<int>(kReach / kCoarseStep) + 1;
  static double gridValue(int j) { return (j - kGridSize / 2) * kCoarseStep; }

  static double sum(const std::vector<double>& values, const std::vector<bool>& members) {
    double total = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (members[i]) total += values[i];
    return total;
  }

  // The vertex of the parabola through samples at -1, 0 and 1, in those units; beyond
  // them where the samples do not bend down.
  static double parabolaPeak(double left, double top, double right) {
    const double curve = left + right - 2 * top;
    if (curve < 0) return std::clamp((left - right) / (2 * curve), -2.0, 2.0);
    return left > right ? -2.0 : right > left ? 2.0 : 0.0;
  }

  const std::vector<CaBlock>& blocks_;
  std::size_t plane_;
  WorkerPool* pool_;
  std::vector<std::array<double, 2>> units_;
  std::vector<GreenRegion> greens_;
  std::vector<std::vector<double>> table_;
};

CaPlaneFit leftAs(CaPlaneFit fit, const char* reason) {
  fit.significant = false;
  fit.doubt = reason;
  return fit;
}

}  // namespace

CaPlaneFit searchCaPlane(const std::vector<CaBlock>& edgeBlocks, int plane, std::uint32_t width,
                         std::uint32_t height, double pixelsPerSensorPixel, WorkerPool* pool) {
  CaPlaneFit fit;
  if (edgeBlocks.size() < 2 * kMinEdgeGroupBlocks) return fit;
  const EdgeSearch search(edgeBlocks, plane, width, height, pool);
  const std::vector<bool> all(search.size(), true);
  // Blocks whose colour does not put its edges where green has them even at the peak of
  // all blocks only blur it: the peak is found anew on the others.
  const auto first = search.correlations(Probe{search.coarsePeak(all), 0});
  std::vector<bool> matching;
  for (const double c : first) matching.push_back(c >= kMinEdgeMatch);
  const auto count = static_cast<std::size_t>(std::count(matching.begin(), matching.end(), true));
  if (count < 2 * kMinEdgeGroupBlocks) return fit;
  fit.linear = search.finePeak(search.coarsePeak(matching), matching);
  fit.blocksKept = static_cast<std::uint32_t>(count);
  if (std::abs(fit.linear) < kMinLensCa * pixelsPerSensorPixel) return fit;
  // The gain of every such block from "no CA" to the peak, and its standard error.
  const auto with = search.correlations(Probe{fit.linear, 0});
  const auto& without = search.withoutCa();
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < with.size(); ++i) {
    if (!matching[i]) continue;
    const double gain = with[i] - without[i];
    sum += gain, squares += gain * gain;
  }
  const double n = static_cast<double>(count);
  const double spread = std::sqrt(std::max(squares - sum * sum / n, 0.0) / (n - 1));
  const double z = spread > 0 ? sum / (spread * std::sqrt(n)) : 0;
  if (z < kMinGainScore) return leftAs(fit, "the frame's edges do not match any better when moved");
  const double reach = kMaxTangential * std::abs(fit.linear);
  if (std::abs(search.turnedPeak(fit.linear, reach, matching)) > reach)
    return leftAs(fit, "the displacement is not radial (scene colour, not the lens)");
  // The four sides of the centre, then the inner and the outer blocks.
  std::vector<double> rhos;
  for (std::size_t i = 0; i < search.size(); ++i)
    rhos.push_back(std::hypot(search.unit(i)[0], search.unit(i)[1]));
  auto sorted = rhos;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double middle = sorted[sorted.size() / 2];
  int sides = 0;
  for (int g = 0; g < 6; ++g) {
    std::vector<bool> members(search.size(), false);
    std::size_t inGroup = 0;
    for (std::size_t i = 0; i < search.size(); ++i) {
      if (!matching[i]) continue;
      const auto& u = search.unit(i);
      const auto side = sideOfCentre(std::atan2(u[1], u[0]));
      members[i] = g < 4 ? side == static_cast<std::size_t>(g) : (rhos[i] > middle) == (g == 5);
      inGroup += members[i];
    }
    if (inGroup < kMinEdgeGroupBlocks) continue;
    if (g < 4) ++sides;
    const double share = search.coarsePeak(members) / fit.linear;
    if (share < kMinGroupShare || share > kMaxGroupShare)
      return leftAs(fit, "the sides and radii of the frame disagree (scene colour, not the lens)");
  }
  if (sides < kMinEdgeSides) return leftAs(fit, "too few sides of the frame show edges to match");
  // Within what the search reaches and on enough blocks by construction.
  fit.significant = true;
  return fit;
}

}  // namespace zelvatrin::openengine
