#include "openengine/merge/placement/shift_estimation.h"

#include <algorithm>
#include <utility>
#include <limits>

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kWindow = 96;  // pixels; about 9000 comparisons per candidate
constexpr std::uint32_t kMargin = 5;   // pixels around the window: the search plus slack
constexpr std::uint32_t kSupport = 3;  // extra pixels the luminance and interpolation read
constexpr std::int32_t kCandidates = 2 * kMaxSearchHalf + 1;
constexpr std::uint32_t kGrid = 7;  // candidate windows per side
constexpr std::size_t kWindowsUsed = 3;
// The winner must beat every candidate a whole pixel or more away by this factor. On pure
// noise the ratio stays within about 1 % of 1 over the window's 9216 points; textured
// frames at half-pixel phases, where the interpolated reference is least exact, still
// reach 1.2 or more.
constexpr double kDecisiveRatio = 1.1;

// Blurred CFA-neutral luminance at (row, col): the 2 × 2 sums over the 2 × 2 windows
// starting there (a 3 × 3 [1 2 1] kernel); the blur keeps aliased detail above the
// sensor's Nyquist limit from dominating the half-pixel comparison.
float lumaAt(const CfaImage& image, std::uint32_t row, std::uint32_t col) {
  const std::uint16_t* p = image.samples.data() + std::size_t{row} * image.width + col;
  const std::size_t w = image.width;
  const std::uint32_t sum = p[0] + 2u * p[1] + p[2] + 2u * (p[w] + 2u * p[w + 1] + p[w + 2]) +
                            p[2 * w] + 2u * p[2 * w + 1] + p[2 * w + 2];
  return static_cast<float>(sum);
}

// How distinct a window is from every copy of itself moved by up to the search range in
// whole pixels: the smallest such mismatch. Flat windows and periodic ones (gratings,
// whose copies one period away match again) score low; they would make the search guess.
double textureOf(const CfaImage& image, std::uint32_t top, std::uint32_t left) {
  constexpr std::int32_t kReach = kMaxSearchHalf / 2;
  double least = std::numeric_limits<double>::max();
  for (std::int32_t dy = -kReach; dy <= kReach; ++dy)
    for (std::int32_t dx = -kReach; dx <= kReach; ++dx) {
      if (dy == 0 && dx == 0) continue;
      double sum = 0;
      for (std::uint32_t r = top + kMargin; r < top + kWindow - kMargin; r += 3)
        for (std::uint32_t c = left + kMargin; c < left + kWindow - kMargin; c += 3) {
          const double d =
              lumaAt(image, r, c) - lumaAt(image, static_cast<std::uint32_t>(std::int32_t(r) + dy),
                                           static_cast<std::uint32_t>(std::int32_t(c) + dx));
          sum += d * d;
        }
      least = std::min(least, sum);
    }
  return least;
}

// Midpoint of b and c on a Catmull-Rom curve through a, b, c, d.
float halfway(float a, float b, float c, float d) { return (9.0f * (b + c) - a - d) / 16.0f; }

// The reference luminance on the half-pixel grid over the window and its margin.
std::vector<float> halfPixelLuma(const CfaImage& image, std::uint32_t top, std::uint32_t left,
                                 std::uint32_t span) {
  // Whole-pixel luminance with one extra pixel on each side for the interpolation.
  const std::uint32_t n = span + 3;
  std::vector<float> whole(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c)
      whole[std::size_t{r} * n + c] = lumaAt(image, top + r - 1, left + c - 1);
  // Indices may be -1 at the borders: the whole and row grids carry one spare on each side.
  const auto at = [&](std::int64_t r, std::int64_t c) {
    return whole[static_cast<std::size_t>((r + 1) * n + c + 1)];
  };
  // Half-pixel columns first (rows at whole pixels), then half-pixel rows.
  const std::int64_t side = 2 * std::int64_t{span};
  std::vector<float> rows(static_cast<std::size_t>((span + 3) * side));
  for (std::int64_t r = 0; r < span + 3; ++r)
    for (std::int64_t x = 0; x < side; ++x) {
      const std::int64_t c = x / 2, wr = r - 1;
      rows[static_cast<std::size_t>(r * side + x)] =
          x % 2 == 0 ? at(wr, c) : halfway(at(wr, c - 1), at(wr, c), at(wr, c + 1), at(wr, c + 2));
    }
  std::vector<float> luma(static_cast<std::size_t>(side * side));
  const auto row = [&](std::int64_t r, std::int64_t x) {
    return rows[static_cast<std::size_t>((r + 1) * side + x)];
  };
  for (std::int64_t y = 0; y < side; ++y)
    for (std::int64_t x = 0; x < side; ++x) {
      const std::int64_t r = y / 2;
      luma[static_cast<std::size_t>(y * side + x)] =
          y % 2 == 0 ? row(r, x) : halfway(row(r - 1, x), row(r, x), row(r + 1, x), row(r + 2, x));
    }
  return luma;
}

// Sum of squared differences between the frame's window and the reference at `shift`.
double mismatch(const ReferenceWindow& ref, const std::vector<float>& frameLuma, std::int32_t dRow,
                std::int32_t dCol) {
  const std::size_t side = 2 * ref.span;
  double sum = 0;
  for (std::uint32_t r = 0; r < ref.size; ++r) {
    const auto y = static_cast<std::size_t>(std::int32_t(2 * (r + kMargin)) + dRow);
    const float* refRow = ref.luma.data() + y * side;
    const float* frameRow = frameLuma.data() + std::size_t{r} * ref.size;
    for (std::uint32_t c = 0; c < ref.size; ++c) {
      const auto x = static_cast<std::size_t>(std::int32_t(2 * (c + kMargin)) + dCol);
      const double d = double{frameRow[c]} - double{refRow[x]};
      sum += d * d;
    }
  }
  return sum;
}

}  // namespace

ShiftReference makeShiftReference(const CfaImage& image) {
  ShiftReference ref;
  const std::uint32_t reach = kMargin + kSupport;
  if (image.width < kWindow + 2 * reach + 8 || image.height < kWindow + 2 * reach + 8 ||
      image.samples.size() != std::size_t{image.width} * image.height)
    return ref;
  // A grid of candidate windows over the frame (a large frame's centre may well be sky);
  // the most distinctive ones are measured on.
  std::vector<std::pair<double, std::pair<std::uint32_t, std::uint32_t>>> candidates;
  for (std::uint32_t gy = 0; gy < kGrid; ++gy)
    for (std::uint32_t gx = 0; gx < kGrid; ++gx) {
      const auto place = [&](std::uint32_t g, std::uint32_t extent) {
        const std::uint64_t room = extent - kWindow - 2 * reach - 2;
        return static_cast<std::uint32_t>(reach + room * (2 * g + 1) / (2 * kGrid)) & ~1u;
      };
      const std::uint32_t top = place(gy, image.height), left = place(gx, image.width);
      candidates.push_back({textureOf(image, top, left), {top, left}});
    }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < std::min<std::size_t>(kWindowsUsed, candidates.size()); ++i) {
    ReferenceWindow w;
    w.top = candidates[i].second.first;
    w.left = candidates[i].second.second;
    w.size = kWindow;
    w.span = kWindow + 2 * kMargin;
    w.luma = halfPixelLuma(image, w.top - kMargin, w.left - kMargin, w.span);
    ref.windows.push_back(std::move(w));
  }
  ref.usable = true;
  return ref;
}

namespace {

ShiftMeasurement measureWindow(const ReferenceWindow& ref, const CfaImage& frame) {
  ShiftMeasurement result;
  if (frame.samples.size() != std::size_t{frame.width} * frame.height ||
      frame.width < ref.left + ref.span + kSupport || frame.height < ref.top + ref.span + kSupport)
    return result;
  std::vector<float> luma(std::size_t{ref.size} * ref.size);
  for (std::uint32_t r = 0; r < ref.size; ++r)
    for (std::uint32_t c = 0; c < ref.size; ++c)
      luma[std::size_t{r} * ref.size + c] = lumaAt(frame, ref.top + r, ref.left + c);
  std::array<double, kCandidates * kCandidates> cost{};
  std::size_t bestIndex = 0;
  for (std::int32_t i = 0; i < kCandidates * kCandidates; ++i) {
    const auto at = static_cast<std::size_t>(i);
    cost[at] =
        mismatch(ref, luma, i / kCandidates - kMaxSearchHalf, i % kCandidates - kMaxSearchHalf);
    if (cost[at] < cost[bestIndex]) bestIndex = at;
  }
  const auto best = static_cast<std::int32_t>(bestIndex);
  double rival = std::numeric_limits<double>::max();
  for (std::int32_t i = 0; i < kCandidates * kCandidates; ++i) {
    const std::int32_t apart = std::max(std::abs(i / kCandidates - best / kCandidates),
                                        std::abs(i % kCandidates - best % kCandidates));
    if (apart >= 2) rival = std::min(rival, cost[static_cast<std::size_t>(i)]);
  }
  const double noiseFloor = 1e-3 * static_cast<double>(ref.size) * ref.size;
  result.decided = rival > kDecisiveRatio * cost[bestIndex] + noiseFloor;
  result.shift = {best / kCandidates - kMaxSearchHalf, best % kCandidates - kMaxSearchHalf};
  return result;
}

}  // namespace

ShiftMeasurement measureShift(const ShiftReference& ref, const CfaImage& frame) {
  std::vector<ShiftMeasurement> found;
  for (const auto& window : ref.windows)
    if (const auto m = measureWindow(window, frame); m.decided) found.push_back(m);
  // The shift two windows agree on; a lone verdict is not trusted.
  for (std::size_t i = 0; i < found.size(); ++i)
    for (std::size_t j = i + 1; j < found.size(); ++j)
      if (found[i].shift.dRowHalf == found[j].shift.dRowHalf &&
          found[i].shift.dColHalf == found[j].shift.dColHalf)
        return found[i];
  return {};
}

}  // namespace zelvatrin::openengine
