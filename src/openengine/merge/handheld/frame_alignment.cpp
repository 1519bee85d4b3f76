#include "openengine/merge/handheld/frame_alignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace zelvatrin::openengine {
namespace {

// Coarse search: 4 x 4 sums over at most this many bins square near the centre.
constexpr std::int32_t kBin = 4;
constexpr std::int32_t kCoarseBins = 128;
// Regions matched at full resolution, their side and the integer search around the coarse guess.
constexpr std::int32_t kRegionSide = 96;
constexpr std::int32_t kRegionSearch = 3;
constexpr std::array<double, 3> kRegionPlaces{0.2, 0.5, 0.8};
constexpr int kRefineSteps = 4;
// A region's translation off the fit by more than this (pixels) is dropped as a mismatch.
constexpr double kOutlier = 0.5;
constexpr int kLumaSide = 4;

// The luminance of the 4 x 4 window at (row, col) (its top-left pixel), inside the image:
// four whole quads, smooth enough for interpolation between pixels not to bias the match.
float luma(const CfaImage& image, std::int64_t row, std::int64_t col) {
  const std::size_t w = image.width;
  const auto* s =
      image.samples.data() + static_cast<std::size_t>(row) * w + static_cast<std::size_t>(col);
  std::uint32_t sum = 0;
  for (int r = 0; r < kLumaSide; ++r, s += w)
    for (int c = 0; c < kLumaSide; ++c) sum += s[c];
  return static_cast<float>(sum);
}

// Bilinear luminance at a fractional position, clamped to where every window fits.
float lumaAt(const CfaImage& image, double row, double col) {
  const double maxRow = image.height - kLumaSide - 1.001, maxCol = image.width - kLumaSide - 1.001;
  row = std::clamp(row, 0.0, maxRow), col = std::clamp(col, 0.0, maxCol);
  const auto r = static_cast<std::int64_t>(row), c = static_cast<std::int64_t>(col);
  const double fy = row - static_cast<double>(r), fx = col - static_cast<double>(c);
  const double top = luma(image, r, c) * (1 - fx) + luma(image, r, c + 1) * fx;
  const double bottom = luma(image, r + 1, c) * (1 - fx) + luma(image, r + 1, c + 1) * fx;
  return static_cast<float>(top * (1 - fy) + bottom * fy);
}

// 4 x 4 sums of the whole image (CFA-neutral too: each holds four full 2 x 2 quads).
struct Binned {
  std::int32_t width = 0, height = 0;
  std::vector<float> v;
  float at(std::int32_t r, std::int32_t c) const {
    return v[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(c)];
  }
};

Binned binned(const CfaImage& image) {
  Binned b;
  b.width = static_cast<std::int32_t>(image.width) / kBin;
  b.height = static_cast<std::int32_t>(image.height) / kBin;
  b.v.assign(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height), 0.0f);
  for (std::int32_t r = 0; r < b.height * kBin; ++r) {
    const auto* row = image.samples.data() + static_cast<std::size_t>(r) * image.width;
    float* out =
        b.v.data() + static_cast<std::size_t>(r / kBin) * static_cast<std::size_t>(b.width);
    for (std::int32_t c = 0; c < b.width * kBin; ++c) out[c / kBin] += row[c];
  }
  return b;
}

// Vertex of the parabola through (-1, a), (0, b), (1, c), within half a step.
double vertex(double a, double b, double c) {
  const double curvature = a - 2 * b + c;
  return curvature > 0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
}

// Mean squared difference of two windows after removing each one's mean.
template <typename A, typename B>
double zeroMeanDifference(std::int32_t rows, std::int32_t cols, A a, B b) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) {
      const double x = a(r, c), y = b(r, c);
      sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
  const double n = double(rows) * cols;
  return ((saa - sa * sa / n) + (sbb - sb * sb / n) - 2 * (sab - sa * sb / n)) / n;
}

// The whole-frame translation to a pixel or so, from the central bins; false without texture.
bool coarseShift(const CfaImage& reference, const CfaImage& frame, double& dRow, double& dCol) {
  const Binned ref = binned(reference), img = binned(frame);
  const std::int32_t search = kMaxHandShift / kBin + 1;
  const std::int32_t rows = std::min(kCoarseBins, img.height - 2 * search - 2);
  const std::int32_t cols = std::min(kCoarseBins, img.width - 2 * search - 2);
  if (rows < 8 || cols < 8) return false;
  const std::int32_t top = (img.height - rows) / 2, left = (img.width - cols) / 2;
  const std::int32_t side = 2 * search + 1;
  std::vector<double> cost(static_cast<std::size_t>(side * side));
  for (std::int32_t dy = -search; dy <= search; ++dy)
    for (std::int32_t dx = -search; dx <= search; ++dx)
      cost[static_cast<std::size_t>((dy + search) * side + dx + search)] = zeroMeanDifference(
          rows, cols, [&](std::int32_t r, std::int32_t c) { return img.at(top + r, left + c); },
          [&](std::int32_t r, std::int32_t c) { return ref.at(top + r + dy, left + c + dx); });
  const auto best =
      static_cast<std::int32_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  const std::int32_t by = best / side, bx = best % side;
  const auto at = [&](std::int32_t y, std::int32_t x) {
    return cost[static_cast<std::size_t>(std::clamp(y, 0, side - 1) * side +
                                         std::clamp(x, 0, side - 1))];
  };
  const double worst = *std::max_element(cost.begin(), cost.end());
  if (!(worst > 0) || at(by, bx) > 0.5 * worst) return false;
  dRow = kBin * (by - search + vertex(at(by - 1, bx), at(by, bx), at(by + 1, bx)));
  dCol = kBin * (bx - search + vertex(at(by, bx - 1), at(by, bx), at(by, bx + 1)));
  return true;
}

// One region's measured translation at its centre (frame coordinates).
struct RegionShift {
  double row = 0, col = 0;    // region centre
  double dRow = 0, dCol = 0;  // frame pixel (row, col) saw reference (row + dRow, col + dCol)
};

// Matches the region of `frame` at (top, left) against the reference around the guess,
// then refines by gradient steps on the interpolated reference; false without texture.
bool matchRegion(const CfaImage& reference, const CfaImage& frame, std::int32_t top,
                 std::int32_t left, std::int32_t side, double guessRow, double guessCol,
                 RegionShift& out) {
  const auto gy = static_cast<std::int32_t>(std::lround(guessRow));
  const auto gx = static_cast<std::int32_t>(std::lround(guessCol));
  const std::int32_t margin = kRegionSearch + 1;
  const auto h = static_cast<std::int32_t>(reference.height) - kLumaSide,
             w = static_cast<std::int32_t>(reference.width) - kLumaSide;
  if (top + gy - margin < 0 || left + gx - margin < 0 || top + gy + side + margin > h ||
      left + gx + side + margin > w)
    return false;
  std::vector<float> patch(static_cast<std::size_t>(side * side));
  for (std::int32_t r = 0; r < side; ++r)
    for (std::int32_t c = 0; c < side; ++c)
      patch[static_cast<std::size_t>(r * side + c)] = luma(frame, top + r, left + c);
  const auto own = [&](std::int32_t r, std::int32_t c) {
    return patch[static_cast<std::size_t>(r * side + c)];
  };
  const std::int32_t n = 2 * kRegionSearch + 1;
  std::vector<double> cost(static_cast<std::size_t>(n * n));
  for (std::int32_t dy = -kRegionSearch; dy <= kRegionSearch; ++dy)
    for (std::int32_t dx = -kRegionSearch; dx <= kRegionSearch; ++dx)
      cost[static_cast<std::size_t>((dy + kRegionSearch) * n + dx + kRegionSearch)] =
          zeroMeanDifference(side, side, own, [&](std::int32_t r, std::int32_t c) {
            return luma(reference, top + gy + dy + r, left + gx + dx + c);
          });
  const auto best =
      static_cast<std::int32_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  const std::int32_t by = best / n, bx = best % n;
  if (by == 0 || bx == 0 || by == n - 1 || bx == n - 1) return false;
  const auto at = [&](std::int32_t y, std::int32_t x) {
    return cost[static_cast<std::size_t>(y * n + x)];
  };
  double dRow = gy + by - kRegionSearch + vertex(at(by - 1, bx), at(by, bx), at(by + 1, bx));
  double dCol = gx + bx - kRegionSearch + vertex(at(by, bx - 1), at(by, bx), at(by, bx + 1));

  // Gradient steps: solve for the small move that best explains what is left.
  double ownMean = 0;
  for (const float v : patch) ownMean += v;
  ownMean /= double(patch.size());
  for (int step = 0; step < kRefineSteps; ++step) {
    std::vector<float> moved(patch.size());
    double movedMean = 0;
    for (std::int32_t r = 0; r < side; ++r)
      for (std::int32_t c = 0; c < side; ++c)
        movedMean += moved[static_cast<std::size_t>(r * side + c)] =
            lumaAt(reference, top + r + dRow, left + c + dCol);
    movedMean /= double(moved.size());
    double yy = 0, xx = 0, xy = 0, ey = 0, ex = 0;
    for (std::int32_t r = 1; r + 1 < side; ++r)
      for (std::int32_t c = 1; c + 1 < side; ++c) {
        const auto m = [&](std::int32_t y, std::int32_t x) {
          return double(moved[static_cast<std::size_t>(y * side + x)]);
        };
        const double gyv = 0.5 * (m(r + 1, c) - m(r - 1, c)),
                     gxv = 0.5 * (m(r, c + 1) - m(r, c - 1));
        const double e = (own(r, c) - ownMean) - (m(r, c) - movedMean);
        yy += gyv * gyv, xx += gxv * gxv, xy += gyv * gxv, ey += gyv * e, ex += gxv * e;
      }
    const double det = yy * xx - xy * xy;
    const double trace = yy + xx;
    // An edge alone, or flat content, fixes no position.
    if (!(det > 0.0025 * trace * trace) || trace < 1e-6) return false;
    const double sy = (xx * ey - xy * ex) / det, sx = (yy * ex - xy * ey) / det;
    dRow += std::clamp(sy, -0.5, 0.5), dCol += std::clamp(sx, -0.5, 0.5);
    if (std::abs(sy) < 0.005 && std::abs(sx) < 0.005) break;
  }
  out = {top + side / 2.0, left + side / 2.0, dRow, dCol};
  return true;
}

// Least-squares translation and turn through the regions' shifts (a turn only when they
// spread over the frame).
FramePose fitPose(const std::vector<RegionShift>& regions, double cy, double cx) {
  FramePose pose;
  if (regions.empty()) return pose;
  double n = 0, su = 0, sv = 0, suu = 0, svv = 0, sr = 0, sc = 0, sru = 0, scv = 0;
  for (const auto& s : regions) {
    const double u = s.col - cx, v = s.row - cy;
    n += 1, su += u, sv += v, suu += u * u, svv += v * v;
    sr += s.dRow, sc += s.dCol, sru += s.dRow * u, scv += s.dCol * v;
  }
  // dRow = ty - t u, dCol = tx + t v: eliminate ty and tx, solve for t.
  const double spread = (suu - su * su / n) + (svv - sv * sv / n);
  double turn = 0;
  if (regions.size() >= 3 && spread > 1e-6)
    turn = ((scv - sc * sv / n) - (sru - sr * su / n)) / spread;
  pose.radians = turn;
  pose.dRow = (sr + turn * su) / n;
  pose.dCol = (sc - turn * sv) / n;
  pose.regions = static_cast<std::uint32_t>(regions.size());
  pose.measured = true;
  return pose;
}

double residual(const FramePose& pose, const RegionShift& s, double cy, double cx) {
  const double u = s.col - cx, v = s.row - cy;
  return std::hypot(s.dRow - (pose.dRow - pose.radians * u),
                    s.dCol - (pose.dCol + pose.radians * v));
}

}  // namespace

PoseMap::PoseMap(const FramePose& pose, std::uint32_t width, std::uint32_t height)
    : cy_((height - 1) / 2.0),
      cx_((width - 1) / 2.0),
      cos_(std::cos(pose.radians)),
      sin_(std::sin(pose.radians)),
      dRow_(pose.dRow),
      dCol_(pose.dCol) {}

FramePose alignToReference(const CfaImage& reference, const CfaImage& frame) {
  FramePose pose;
  if (&reference == &frame) return pose.measured = true, pose;
  if (reference.width != frame.width || reference.height != frame.height) return pose;
  double guessRow = 0, guessCol = 0;
  if (!coarseShift(reference, frame, guessRow, guessCol)) return pose;
  const auto w = static_cast<std::int32_t>(frame.width),
             h = static_cast<std::int32_t>(frame.height);
  const std::int32_t side = std::min({kRegionSide, w / 4, h / 4});
  if (side < 16) return pose;
  const double cy = (h - 1) / 2.0, cx = (w - 1) / 2.0;
  std::vector<RegionShift> regions;
  for (const double fy : kRegionPlaces)
    for (const double fx : kRegionPlaces) {
      const auto top = static_cast<std::int32_t>(fy * h) - side / 2;
      const auto left = static_cast<std::int32_t>(fx * w) - side / 2;
      RegionShift s;
      if (matchRegion(reference, frame, top, left, side, guessRow, guessCol, s))
        regions.push_back(s);
    }
  pose = fitPose(regions, cy, cx);
  if (!pose.measured) return pose;
  // Drop the regions the fit does not explain (near-periodic detail, something moving), once.
  std::vector<RegionShift> kept;
  for (const auto& s : regions)
    if (residual(pose, s, cy, cx) <= kOutlier) kept.push_back(s);
  if (kept.size() < regions.size()) pose = fitPose(kept, cy, cx);
  pose.measured = pose.measured && kept.size() >= std::min<std::size_t>(2, regions.size()) &&
                  kept.size() * 2 >= regions.size();
  return pose;
}

double poseDeviation(const FramePose& pose, double patternRow, double patternCol,
                     std::uint32_t width, std::uint32_t height) {
  const PoseMap map(pose, width, height);
  double worst = 0;
  for (const double r : {0.0, height - 1.0})
    for (const double c : {0.0, width - 1.0})
      worst = std::max(worst,
                       std::hypot(map.row(r, c) - r - patternRow, map.col(r, c) - c - patternCol));
  return worst;
}

}  // namespace zelvatrin::openengine
