#include "openengine/merge/handheld/kernel_merge.h"

#include <algorithm>
#include <cmath>

#include "openengine/merge/handheld/frame_robustness.h"
#include "openengine/merge/motion/single_frame_demosaic.h"
#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

// Kernels in output pixels: the narrow one keeps detail, the wide one only fills gaps.
constexpr double kNarrowSigma = 0.4;
constexpr std::int32_t kNarrowRadius = 2;
// Along an edge of the first frame the narrow kernel stretches, across it it shrinks, by up to
// these shares (full anisotropy): detail stays sharp while noise is still averaged.
constexpr double kAlongStretch = 1.0;
constexpr double kAcrossShrink = 1.0;
constexpr double kWideSigma = 1.3;
constexpr std::int32_t kWideRadius = 3;
constexpr double kWideFalloff = 1 / (2 * kWideSigma * kWideSigma);
constexpr double kWideShare = 0.004;
// Per output pixel and plane: narrow weight and sum, wide weight and sum, and the narrow
// weight the samples would have had without their robustness.
constexpr std::size_t kPlaneValues = 5;
// The share of that weight kept from which the merge stands alone, without the first
// frame's demosaic mixed in.
constexpr double kEnoughShare = 0.5;
// Rows of merged green beyond a band, for the red and blue samples near its edges.
constexpr std::int64_t kGreenMargin = kWideRadius + 2;
// Reference rows beyond those a band's samples land on: their neighbours' levels count too.
constexpr std::int64_t kLevelMargin = 4;
// Frames besides the first that measure the burst's noise.
constexpr std::size_t kNoiseFrames = 3;

PlacedFrame placedOf(const HandheldFrame& f) { return {f.image, 0, 0, f.black}; }

// The first frame alone demosaiced at output pixel (y, x): between its pixels (odd positions
// at twice the size) the mean of the two or four around.
std::array<std::int32_t, 3> firstFrameAt(const PlacedFrame& first, std::uint32_t scale,
                                         std::int64_t y, std::int64_t x) {
  const std::int64_t lastRow = first.image->height - 1, lastCol = first.image->width - 1;
  y = std::clamp<std::int64_t>(y, 0, (lastRow + 1) * scale - 1);
  x = std::clamp<std::int64_t>(x, 0, (lastCol + 1) * scale - 1);
  const std::int64_t r0 = y / scale, c0 = x / scale;
  const std::int64_t r1 = std::min<std::int64_t>(r0 + (y % scale ? 1 : 0), lastRow);
  const std::int64_t c1 = std::min<std::int64_t>(c0 + (x % scale ? 1 : 0), lastCol);
  std::array<std::int64_t, 3> sum{};
  for (const auto r : {r0, r1})
    for (const auto c : {c0, c1}) {
      const auto v = demosaicAt(first, r, c);
      for (std::size_t k = 0; k < 3; ++k) sum[k] += v[k];
    }
  std::array<std::int32_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k)
    out[k] = static_cast<std::int32_t>(std::clamp<std::int64_t>((sum[k] + 2) / 4, 0, 65535));
  return out;
}

// The burst's noise model, from the first few frames against the first.
NoiseModel measureBurstNoise(const std::vector<HandheldFrame>& frames) {
  NoisePairs pairs;
  for (std::size_t i = 1; i < std::min(frames.size(), kNoiseFrames + 1); ++i)
    addAlignedNoise(*frames.front().image, frames.front().black, *frames[i].image, frames[i].black,
                    frames[i].pose, pairs);
  return pairs.model();
}

}  // namespace

std::vector<KernelShape> KernelMerge::kernelShapes(std::int64_t top, std::uint32_t count) const {
  // The first frame's structure: gradients of its 2 x 2 luminance summed over 3 x 3 pixels.
  const CfaImage& ref = *frames_.front().image;
  const auto h = static_cast<std::int64_t>(ref.height), w = static_cast<std::int64_t>(ref.width);
  const auto lumaAt = [&](std::int64_t r, std::int64_t c) {
    r = std::clamp<std::int64_t>(r, 0, h - 2), c = std::clamp<std::int64_t>(c, 0, w - 2);
    const std::uint16_t* p = ref.samples.data() + r * w + c;
    return double(p[0]) + p[1] + p[w] + p[w + 1];
  };
  const std::int64_t r0 = static_cast<std::int64_t>(std::floor(double(top) / scale_)) - 1;
  const std::int64_t r1 = static_cast<std::int64_t>(std::ceil(double(top + count) / scale_)) + 1;
  std::vector<std::array<double, 3>> tensor(static_cast<std::size_t>((r1 - r0 + 1) * w));
  for (std::int64_t r = r0; r <= r1; ++r)
    for (std::int64_t c = 0; c < w; ++c) {
      std::array<double, 3> t{};
      for (std::int64_t dr = -1; dr <= 1; ++dr)
        for (std::int64_t dc = -1; dc <= 1; ++dc) {
          const double gy = lumaAt(r + dr + 1, c + dc) - lumaAt(r + dr - 1, c + dc);
          const double gx = lumaAt(r + dr, c + dc + 1) - lumaAt(r + dr, c + dc - 1);
          t[0] += gy * gy, t[1] += gy * gx, t[2] += gx * gx;
        }
      tensor[static_cast<std::size_t>((r - r0) * w + c)] = t;
    }
  std::vector<KernelShape> shapes(std::size_t{count} * width_);
  for (std::uint32_t y = 0; y < count; ++y)
    for (std::uint32_t x = 0; x < width_; ++x) {
      const auto r = std::clamp<std::int64_t>(std::llround(double(top + y) / scale_), r0, r1);
      const auto c = std::clamp<std::int64_t>(std::llround(double(x) / scale_), 0, w - 1);
      const auto& t = tensor[static_cast<std::size_t>((r - r0) * w + c)];
      // Eigen-directions: across the edge (largest), along it.
      const double half = 0.5 * (t[0] + t[2]);
      const double root = std::sqrt(0.25 * (t[0] - t[2]) * (t[0] - t[2]) + t[1] * t[1]);
      const double l1 = half + root, l2 = half - root;
      const double anisotropy = l1 + l2 > 0 ? std::sqrt(std::max(l1 - l2, 0.0) / (l1 + l2)) : 0.0;
      double ay = t[1], ax = l1 - t[0];  // across-edge direction
      if (std::abs(ay) + std::abs(ax) < 1e-12) ay = 1, ax = 0;
      const double norm = std::hypot(ay, ax);
      ay /= norm, ax /= norm;
      const double across = kNarrowSigma / (1 + kAcrossShrink * anisotropy);
      const double along = kNarrowSigma * (1 + kAlongStretch * anisotropy);
      const double ia = 1 / (across * across), il = 1 / (along * along);
      // Inverse covariance: ia along the across direction, il along the edge.
      shapes[std::size_t{y} * width_ + x] = {static_cast<float>(ia * ay * ay + il * ax * ax),
                                             static_cast<float>((ia - il) * ay * ax),
                                             static_cast<float>(ia * ax * ax + il * ay * ay)};
    }
  return shapes;
}

KernelMerge::KernelMerge(std::vector<HandheldFrame> frames, std::uint32_t scale)
    : frames_(std::move(frames)), scale_(scale), noise_(measureBurstNoise(frames_)) {
  if (frames_.empty()) return;
  const CfaImage& ref = *frames_.front().image;
  width_ = ref.width * scale_, height_ = ref.height * scale_;
}

void KernelMerge::splat(std::int64_t top, std::uint32_t count, bool green, const float* greens,
                        std::int64_t greensTop, const std::vector<KernelShape>& shapes,
                        std::vector<float>& acc) const {
  acc.assign(std::size_t{count} * width_ * 2 * kPlaneValues, 0.0f);
  const double s = scale_;
  const double bandTop = double(top) - kWideRadius, bandBottom = double(top + count) + kWideRadius;
  // Green where a red or blue sample lies: bilinear in the merged greens.
  const auto greenAt = [&](double y, double x) {
    const double gy =
        std::clamp(y - double(greensTop), 0.0, double(count + 2 * kGreenMargin) - 1.001);
    const double gx = std::clamp(x, 0.0, double(width_) - 1.001);
    const auto r = static_cast<std::size_t>(gy), c = static_cast<std::size_t>(gx);
    const double fy = gy - double(r), fx = gx - double(c);
    const float* g = greens + r * width_ + c;
    return (g[0] * (1 - fx) + g[1] * fx) * (1 - fy) +
           (g[width_] * (1 - fx) + g[width_ + 1] * fx) * fy;
  };
  // The first frame's local level where the band's samples land, and a little around.
  const HandheldFrame& first = frames_.front();
  const auto refTop = static_cast<std::int64_t>(std::floor(bandTop / s)) - kLevelMargin;
  const LocalLevel reference(
      *first.image, first.black, refTop,
      static_cast<std::uint32_t>(std::ceil(bandBottom / s) - double(refTop) + kLevelMargin));
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const HandheldFrame& f = frames_[i];
    const CfaImage& img = *f.image;
    const PoseMap map(f.pose, img.width, img.height);
    // Frame rows that can land in the band: the translation plus what the turn adds.
    const double slack = std::abs(std::sin(f.pose.radians)) * img.width + 2;
    const double rowLo = bandTop / s - f.pose.dRow - slack,
                 rowHi = bandBottom / s - f.pose.dRow + slack;
    const auto r0 =
        static_cast<std::uint32_t>(std::clamp(std::floor(rowLo), 0.0, double(img.height)));
    const auto r1 =
        static_cast<std::uint32_t>(std::clamp(std::ceil(rowHi), 0.0, double(img.height)));
    const std::vector<float> robust =
        i == 0 ? std::vector<float>{}
               : robustnessRows(img, f.black, f.pose, reference, noise_, r0, r1 - r0);
    for (std::uint32_t r = r0; r < r1; ++r)
      for (std::uint32_t c = green ? (r + 1) % 2 : r % 2; c < img.width; c += 2) {
        const double pr = map.row(r, c), pc = map.col(r, c);
        const double y = pr * s, x = pc * s;
        if (y < bandTop || y >= bandBottom) continue;
        const std::size_t site = siteOf(r, c), k = kChannelOfSite[site];
        const double v = double(img.samples[std::size_t{r} * img.width + c]) - f.black[site];
        const double weight = i == 0 ? 1.0 : double(robust[std::size_t{r - r0} * img.width + c]);
        const double value = green ? v : v - greenAt(y, x);
        const auto cy = static_cast<std::int64_t>(std::lround(y)),
                   cx = static_cast<std::int64_t>(std::lround(x));
        const std::size_t plane = green ? 0 : k / 2;  // red and blue share a pass, two planes
        // The wide kernel is round: one factor per row and one per column.
        std::array<double, 2 * kWideRadius + 1> wideRow{}, wideCol{};
        for (std::int64_t o = -kWideRadius; o <= kWideRadius; ++o) {
          const double dy = double(cy + o) - y, dx = double(cx + o) - x;
          wideRow[static_cast<std::size_t>(o + kWideRadius)] = std::exp(-dy * dy * kWideFalloff);
          wideCol[static_cast<std::size_t>(o + kWideRadius)] = std::exp(-dx * dx * kWideFalloff);
        }
        for (std::int64_t oy = std::max(cy - kWideRadius, top);
             oy <= std::min(cy + kWideRadius, top + count - 1); ++oy) {
          const double dy = double(oy) - y;
          const double wideY = weight * wideRow[static_cast<std::size_t>(oy - cy + kWideRadius)];
          for (std::int64_t ox = std::max<std::int64_t>(cx - kWideRadius, 0);
               ox <= std::min<std::int64_t>(cx + kWideRadius, width_ - 1); ++ox) {
            const double dx = double(ox) - x;
            float* a =
                acc.data() +
                ((std::size_t(oy - top) * width_ + std::size_t(ox)) * 2 + plane) * kPlaneValues;
            if (std::abs(oy - cy) <= kNarrowRadius && std::abs(ox - cx) <= kNarrowRadius) {
              const KernelShape& q = shapes[std::size_t(oy - greensTop) * width_ + std::size_t(ox)];
              const double kernel =
                  std::exp(-0.5 * (q.yy * dy * dy + 2 * q.xy * dy * dx + q.xx * dx * dx));
              const double wn = weight * kernel;
              a[0] += static_cast<float>(wn), a[1] += static_cast<float>(wn * value);
              a[4] += static_cast<float>(kernel);
            }
            const double ww = wideY * wideCol[static_cast<std::size_t>(ox - cx + kWideRadius)];
            a[2] += static_cast<float>(ww), a[3] += static_cast<float>(ww * value);
          }
        }
      }
  }
}

void KernelMerge::rows(std::uint32_t first, std::uint32_t count, std::uint16_t* out) const {
  const PlacedFrame reference = placedOf(frames_.front());
  // Where the other frames' samples were turned away (the scene moved), the merge holds
  // little more than the first frame's own sparse samples: its demosaic does better there.
  const double alone = 1.0 / double(frames_.size());
  const double enough = std::max(kEnoughShare - alone, 0.1);
  const auto estimate = [&](const float* a, double fallback) {
    const double weight = a[0] + kWideShare * a[2];
    if (!(weight > 1e-6)) return fallback;
    const double merged = (a[1] + kWideShare * a[3]) / weight;
    const double kept = a[4] > 0 ? std::clamp((a[0] / a[4] - alone) / enough, 0.0, 1.0) : 1.0;
    return kept * merged + (1 - kept) * fallback;
  };
  // Greens first, a margin beyond the band so red and blue find them under every sample.
  const std::int64_t greensTop = std::int64_t{first} - kGreenMargin;
  const std::uint32_t greenRows = count + 2 * kGreenMargin;
  std::vector<float> acc, greens(std::size_t{greenRows} * width_);
  const auto shapes = kernelShapes(greensTop, greenRows);
  splat(greensTop, greenRows, true, nullptr, greensTop, shapes, acc);
  for (std::uint32_t y = 0; y < greenRows; ++y)
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::size_t at = std::size_t{y} * width_ + x;
      const double own = firstFrameAt(reference, scale_, greensTop + y, x)[1];
      greens[at] = static_cast<float>(estimate(acc.data() + at * 2 * kPlaneValues, own));
    }
  // Red and blue as differences from green, which stay smooth where the detail is sharp.
  splat(first, count, false, greens.data(), greensTop, shapes, acc);
  const auto clamped = [](double v) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
  };
  for (std::uint32_t y = 0; y < count; ++y)
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::size_t at = std::size_t{y} * width_ + x;
      const double g = greens[(std::size_t{y} + kGreenMargin) * width_ + x];
      std::uint16_t* o = out + at * 3;
      o[1] = clamped(g);
      const auto own = firstFrameAt(reference, scale_, first + y, x);
      for (std::size_t plane = 0; plane < 2; ++plane)
        o[plane * 2] =
            clamped(g + estimate(acc.data() + (at * 2 + plane) * kPlaneValues, own[plane * 2] - g));
    }
}

void firstFrameRows(const HandheldFrame& first, std::uint32_t scale, std::uint32_t firstRow,
                    std::uint32_t count, std::uint16_t* out) {
  const PlacedFrame placed = placedOf(first);
  const std::uint32_t width = first.image->width * scale;
  for (std::uint32_t y = 0; y < count; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto v = firstFrameAt(placed, scale, firstRow + y, x);
      for (std::size_t k = 0; k < 3; ++k)
        out[(std::size_t{y} * width + x) * 3 + k] = static_cast<std::uint16_t>(v[k]);
    }
}

}  // namespace zelvatrin::openengine
