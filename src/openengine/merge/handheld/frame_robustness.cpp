#include "openengine/merge/handheld/frame_robustness.h"

#include <algorithm>
#include <cmath>

#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::int64_t kSide = 4;  // the local level's window: 4 x 4 samples
constexpr double kSamples = kSide * kSide;
// The window starts a row and a column before its pixel: its centre lies half a pixel after.
constexpr std::int64_t kBefore = 1;
constexpr double kCentre = 0.5;
// Rows of each frame sampled for the noise model.
constexpr std::int64_t kNoiseRows = 96;
// NoiseModel limits are (five standard deviations of a pair's difference)²: 50 sample variances.
constexpr double kVariancesPerLimit = 50;
// The local levels' difference in standard deviations of what the noise model gives it:
// trusted fully up to the first, not at all from the second.
constexpr double kTrusted = 4.0;
constexpr double kDistrusted = 8.0;
// Besides noise, the frames' residual misalignment (pixels) moves the local level along its
// gradient: sharp edges differ that much without anything having moved.
constexpr double kAlignmentSlack = 0.25;
// Pixels around a moved one that lose their weight too: their windows reach into it only
// partly.
constexpr std::int64_t kGrow = 1;

// The local level's difference for one sample's variance: two means of kSamples samples.
constexpr double kDifferenceShare = 2 / kSamples;

}  // namespace

LocalLevel::LocalLevel(const CfaImage& image, const std::array<std::uint16_t, 4>& black,
                       std::int64_t top, std::uint32_t count)
    : width_(image.width) {
  const auto h = static_cast<std::int64_t>(image.height);
  top_ = std::clamp<std::int64_t>(top, 0, std::max<std::int64_t>(h - 1, 0));
  bottom_ = std::clamp<std::int64_t>(top + count, top_ + 1, std::max<std::int64_t>(h, 1));
  if (width_ < kSide || h < kSide) {
    means_.assign(static_cast<std::size_t>((bottom_ - top_) * std::max<std::int64_t>(width_, 1)),
                  0);
    return;
  }
  const auto w = static_cast<std::size_t>(width_);
  // Four whole quads in every window: the black levels add up to the same sum everywhere.
  const double blackSum = 4.0 * (black[0] + black[1] + black[2] + black[3]);
  const auto startOf = [](std::int64_t at, std::int64_t size) {
    return std::clamp<std::int64_t>(at - kBefore, 0, size - kSide);
  };
  // Sums along the rows' windows, then down the window's rows.
  const std::int64_t from = startOf(top_, h), to = startOf(bottom_ - 1, h) + kSide;
  std::vector<std::uint32_t> across(static_cast<std::size_t>(to - from) * w);
  for (std::int64_t r = from; r < to; ++r) {
    const std::uint16_t* row = image.samples.data() + static_cast<std::size_t>(r) * w;
    std::uint32_t* out = across.data() + static_cast<std::size_t>(r - from) * w;
    std::uint32_t window = 0;
    for (std::int64_t c = 0; c < kSide; ++c) window += static_cast<std::uint32_t>(row[c]);
    // Column c's window starts at startOf(c): the first windows repeat at the left edge.
    for (std::int64_t start = 0, c = 0; c < width_; ++c) {
      const std::int64_t want = startOf(c, width_);
      for (; start < want; ++start) {
        window += static_cast<std::uint32_t>(row[start + kSide]);
        window -= static_cast<std::uint32_t>(row[start]);
      }
      out[c] = window;
    }
  }
  means_.assign(static_cast<std::size_t>(bottom_ - top_) * w, 0.0f);
  for (std::int64_t r = top_; r < bottom_; ++r) {
    const std::int64_t start = startOf(r, h);
    float* out = means_.data() + static_cast<std::size_t>(r - top_) * w;
    for (std::size_t c = 0; c < w; ++c) {
      std::uint32_t sum = 0;
      for (std::int64_t rr = start; rr < start + kSide; ++rr)
        sum += across[static_cast<std::size_t>(rr - from) * w + c];
      out[c] = static_cast<float>((sum - blackSum) / kSamples);
    }
  }
}

float LocalLevel::at(std::int64_t row, std::int64_t col) const {
  row = std::clamp(row, top_, bottom_ - 1), col = std::clamp<std::int64_t>(col, 0, width_ - 1);
  return means_[static_cast<std::size_t>((row - top_) * width_ + col)];
}

float LocalLevel::between(double row, double col) const {
  row = std::clamp(row, double(top_), double(bottom_ - 1));
  col = std::clamp(col, 0.0, double(width_ - 1));
  const auto r = static_cast<std::int64_t>(row), c = static_cast<std::int64_t>(col);
  const double fy = row - double(r), fx = col - double(c);
  return static_cast<float>((at(r, c) * (1 - fx) + at(r, c + 1) * fx) * (1 - fy) +
                            (at(r + 1, c) * (1 - fx) + at(r + 1, c + 1) * fx) * fy);
}

void addAlignedNoise(const CfaImage& reference, const std::array<std::uint16_t, 4>& referenceBlack,
                     const CfaImage& frame, const std::array<std::uint16_t, 4>& black,
                     const FramePose& pose, NoisePairs& pairs) {
  const auto w = static_cast<std::int64_t>(frame.width),
             h = static_cast<std::int64_t>(frame.height);
  if (w < 2 * kSide || h < 2 * kSide) return;
  const PoseMap map(pose, frame.width, frame.height);
  const std::int64_t step = std::max<std::int64_t>(h / kNoiseRows, 1);
  const double scale = 1 / std::sqrt(kDifferenceShare);  // to two single samples' difference
  for (std::int64_t r = kSide + step / 2; r + kSide < h; r += step) {
    const LocalLevel own(frame, black, r, 1);
    double lo = map.row(double(r) + kCentre, 0), hi = lo;
    for (const double c : {0.0, double(w - 1)})
      lo = std::min(lo, map.row(double(r) + kCentre, c)),
      hi = std::max(hi, map.row(double(r) + kCentre, c));
    const auto top = static_cast<std::int64_t>(std::floor(lo)) - 2;
    const LocalLevel theirs(reference, referenceBlack, top,
                            static_cast<std::uint32_t>(std::ceil(hi) - double(top) + 3));
    for (std::int64_t c = kSide; c + kSide < w; ++c) {
      const double pr = map.row(double(r) + kCentre, double(c) + kCentre) - kCentre,
                   pc = map.col(double(r) + kCentre, double(c) + kCentre) - kCentre;
      if (pr < kSide || pc < kSide || pr > double(h - kSide) || pc > double(w - kSide)) continue;
      const double level = std::max(double(theirs.between(pr, pc)), 0.0);
      const double d = (double(own.at(r, c)) - theirs.between(pr, pc)) * scale;
      pairs.add(static_cast<std::int32_t>(std::lround(level + 0.5 * d)),
                static_cast<std::int32_t>(std::lround(level - 0.5 * d)));
    }
  }
}

std::vector<float> robustnessRows(const CfaImage& frame, const std::array<std::uint16_t, 4>& black,
                                  const FramePose& pose, const LocalLevel& reference,
                                  const NoiseModel& noise, std::int64_t top, std::uint32_t count) {
  const auto w = static_cast<std::int64_t>(frame.width),
             h = static_cast<std::int64_t>(frame.height);
  std::vector<float> weights(std::size_t{count} * static_cast<std::size_t>(w), 0.0f);
  const std::int64_t from = std::max<std::int64_t>(top - kGrow, 0);
  const std::int64_t to = std::min<std::int64_t>(top + count + kGrow, h);
  if (to <= from || w == 0) return weights;
  const LocalLevel own(frame, black, from, static_cast<std::uint32_t>(to - from));
  const PoseMap map(pose, frame.width, frame.height);
  const auto uw = static_cast<std::size_t>(w);
  std::vector<float> raw(static_cast<std::size_t>(to - from) * uw);
  for (std::int64_t r = from; r < to; ++r)
    for (std::int64_t c = 0; c < w; ++c) {
      // Both windows' centres at the same scene point.
      const double pr = map.row(double(r) + kCentre, double(c) + kCentre) - kCentre,
                   pc = map.col(double(r) + kCentre, double(c) + kCentre) - kCentre;
      const double theirs = reference.between(pr, pc);
      const double gy = 0.5 * (reference.between(pr + 1, pc) - reference.between(pr - 1, pc));
      const double gx = 0.5 * (reference.between(pr, pc + 1) - reference.between(pr, pc - 1));
      const double variance = noise.limitAt(static_cast<std::int32_t>(std::max(theirs, 0.0))) /
                                  kVariancesPerLimit * kDifferenceShare +
                              kAlignmentSlack * kAlignmentSlack * (gy * gy + gx * gx);
      const double z = std::abs(own.at(r, c) - theirs) / std::sqrt(variance);
      raw[static_cast<std::size_t>(r - from) * uw + static_cast<std::size_t>(c)] =
          static_cast<float>(std::clamp((kDistrusted - z) / (kDistrusted - kTrusted), 0.0, 1.0));
    }
  // The smallest weight within kGrow pixels: along the rows, then down the columns.
  std::vector<float> across(raw.size());
  for (std::int64_t r = from; r < to; ++r) {
    const float* in = raw.data() + static_cast<std::size_t>(r - from) * uw;
    float* out = across.data() + static_cast<std::size_t>(r - from) * uw;
    for (std::int64_t c = 0; c < w; ++c)
      out[c] = *std::min_element(in + std::max<std::int64_t>(c - kGrow, 0),
                                 in + std::min(c + kGrow + 1, w));
  }
  for (std::int64_t r = std::max<std::int64_t>(top, 0); r < std::min<std::int64_t>(top + count, h);
       ++r) {
    float* out = weights.data() + static_cast<std::size_t>(r - top) * uw;
    std::fill(out, out + w, 1.0f);
    for (std::int64_t rr = std::max(r - kGrow, from); rr <= std::min(r + kGrow, to - 1); ++rr) {
      const float* in = across.data() + static_cast<std::size_t>(rr - from) * uw;
      for (std::int64_t c = 0; c < w; ++c) out[c] = std::min(out[c], in[c]);
    }
  }
  return weights;
}

}  // namespace zelvatrin::openengine
