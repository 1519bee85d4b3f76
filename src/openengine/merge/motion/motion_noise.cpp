#include "openengine/merge/motion/motion_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::size_t kLevelBins = 64;         // on a square-root scale of the level
constexpr std::int32_t kMaxDifference = 4095;  // histogram of |difference| per level bin
constexpr std::uint64_t kFewestSamples = 200;  // a bin with fewer borrows its neighbour's
constexpr double kSigmas = 5.0;                // a difference beyond this is motion
// Rounding alone makes two exact samples differ by up to a unit.
constexpr double kSmallestVariance = 0.5;
constexpr std::int32_t kLevelLimit = 65535;
// Rows sampled for the model: every fourth, or about 256 rows of a tall frame (millions
// of pairs either way).
constexpr std::uint32_t kNoiseRowStep = 4;
constexpr std::uint32_t kNoiseRows = 256;

std::size_t binOf(std::int32_t level) {
  const double root = std::sqrt(std::max(level, 0) / static_cast<double>(kLevelLimit));
  return std::min(kLevelBins - 1, static_cast<std::size_t>(root * kLevelBins));
}

// The variance of one sample in a bin, from the median absolute pair difference (robust
// to what motion there is): |d| has median 0.6745 σd, and σd² is twice a sample's variance.
double binVariance(const std::vector<std::uint32_t>& counts, std::uint64_t total) {
  std::uint64_t seen = 0;
  std::size_t median = 0;
  while (median < counts.size() && 2 * (seen + counts[median]) < total) seen += counts[median++];
  const double sigmaDifference = (static_cast<double>(median) + 0.5) / 0.6745;
  return std::max(kSmallestVariance, sigmaDifference * sigmaDifference / 2);
}

double levelOfBin(std::size_t bin) {
  const double root = (static_cast<double>(bin) + 0.5) / kLevelBins;
  return root * root * kLevelLimit;
}

// Variance = floor + slope × level, least squares over the measured bins weighted by
// their sample counts; never below the smallest variance, never falling with the level.
std::pair<double, double> fitLine(const std::vector<double>& measured,
                                  const std::vector<std::uint64_t>& totals) {
  double w = 0, wx = 0, wy = 0, wxx = 0, wxy = 0;
  for (std::size_t b = 0; b < measured.size(); ++b) {
    if (measured[b] < 0) continue;
    const double weight = static_cast<double>(totals[b]), x = levelOfBin(b);
    w += weight, wx += weight * x, wy += weight * measured[b], wxx += weight * x * x,
        wxy += weight * x * measured[b];
  }
  const double determinant = w * wxx - wx * wx;
  if (w == 0) return {kSmallestVariance, 0};
  if (determinant <= 0) return {wy / w, 0};
  const double slope = std::max(0.0, (w * wxy - wx * wy) / determinant);
  return {std::max(kSmallestVariance, (wy - slope * wx) / w), slope};
}

}  // namespace

RowSamples::RowSamples(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                       std::uint32_t row, std::uint32_t clipLevel)
    : clipLevel_(clipLevel) {
  const auto& g = plan.geometry;
  for (const auto& f : frames) {
    const std::int64_t sensorRow = g.originRow + std::int64_t{row} - f.dRow;
    const std::int64_t offset = g.originCol - f.dCol;
    const std::uint16_t* line =
        f.image->samples.data() + static_cast<std::size_t>(sensorRow) * f.image->width;
    for (std::size_t parity = 0; parity < 2; ++parity) {
      const auto site = siteOf(sensorRow, offset + static_cast<std::int64_t>(parity));
      const auto channel = kChannelOfSite[site];
      if (sources_[parity][channel].size() < kMaxSamples)
        sources_[parity][channel].push_back(
            {line, offset, f.black[site], f.gain[channel], std::int64_t{f.image->width},
             sensorRow >= 2 && sensorRow + 2 < std::int64_t{f.image->height}});
    }
  }
}

RowSamples::Group RowSamples::group(std::uint32_t x, std::size_t c) const {
  Group g;
  for (const auto& s : sources_[x & 1][c]) {
    const std::uint16_t raw = s.line[static_cast<std::size_t>(s.offset + x)];
    g.clipped = g.clipped || raw >= clipLevel_;
    g.values[g.count++] = scaled(raw, s);
  }
  return g;
}

bool RowSamples::disagree(std::uint32_t x, const NoiseModel& noise) const {
  for (const auto& list : sources_[x & 1]) {
    if (list.size() < 2) continue;
    std::int32_t low = std::numeric_limits<std::int32_t>::max(),
                 high = std::numeric_limits<std::int32_t>::min();
    bool clipped = false;
    for (const auto& s : list) {
      const std::uint16_t raw = s.line[static_cast<std::size_t>(s.offset + x)];
      clipped = clipped || raw >= clipLevel_;
      const std::int32_t v = scaled(raw, s);
      low = std::min(low, v), high = std::max(high, v);
    }
    if (clipped) continue;
    const float limit = noise.limitAt((low + high) / 2);
    const auto spread = static_cast<float>(high - low);
    if (spread * spread <= limit) continue;
    // Beyond noise: unless the frames' placement explains it along the scene's slope.
    float slope = 0;
    for (const auto& s : list) {
      const std::int64_t at = s.offset + x;
      slope = std::max(
          slope, ownColourSlope(s.line + at, s.width, at >= 2 && at + 2 < s.width, s.rowsAround) *
                     static_cast<float>(s.gain) / (1 << 14));
    }
    const float left = spread - kPlacementSlack * slope;
    if (left > 0 && left * left > limit) return true;
  }
  return false;
}

float ownColourSlope(const std::uint16_t* sample, std::ptrdiff_t stride, bool across, bool down) {
  const auto step = [&](std::ptrdiff_t by) {
    return (static_cast<float>(sample[2 * by]) - static_cast<float>(sample[-2 * by])) / 4;
  };
  const float alongRow = across ? step(1) : 0, alongColumn = down ? step(stride) : 0;
  return std::sqrt(alongRow * alongRow + alongColumn * alongColumn);
}

NoisePairs::NoisePairs()
    : counts_(kLevelBins, std::vector<std::uint32_t>(kMaxDifference + 1, 0)),
      totals_(kLevelBins, 0) {}

void NoisePairs::add(std::int32_t a, std::int32_t b) {
  const std::size_t bin = binOf((a + b) / 2);
  ++counts_[bin][static_cast<std::size_t>(std::min(std::abs(a - b), kMaxDifference))];
  ++totals_[bin];
  ++count_;
}

NoiseModel NoisePairs::model() const {
  // Per bin the variance, and a straight line through them (shot noise grows with the
  // level, read noise is the floor) for the bins with too few samples; each bin takes
  // the larger of the two, and no bin less than the bins below it. Below the darkest
  // measured bin the line could fall under the read noise that the scene's few dark
  // samples have: those bins keep that bin's variance.
  std::vector<double> measured(kLevelBins, -1);
  for (std::size_t b = 0; b < kLevelBins; ++b)
    if (totals_[b] >= kFewestSamples) measured[b] = binVariance(counts_[b], totals_[b]);
  const auto line = fitLine(measured, totals_);
  const auto darkest =
      std::find_if(measured.begin(), measured.end(), [](double v) { return v >= 0; });
  const double darkFloor = darkest == measured.end() ? kSmallestVariance : *darkest;
  std::vector<double> variance(kLevelBins);
  double running = darkFloor;
  for (std::size_t b = 0; b < kLevelBins; ++b) {
    running = std::max({running, measured[b], line.first + line.second * levelOfBin(b)});
    variance[b] = running;
  }

  std::vector<float> limits((kLevelLimit >> NoiseModel::kLevelShift) + 1);
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const double sampleVariance =
        variance[binOf(static_cast<std::int32_t>(i << NoiseModel::kLevelShift))];
    limits[i] = static_cast<float>(kSigmas * kSigmas * 2 * sampleVariance);
  }
  return NoiseModel(std::move(limits));
}

std::uint32_t noiseRowStep(std::uint32_t height) {
  return std::max(kNoiseRowStep, height / kNoiseRows);
}

NoisePairs agreeingPairs(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                         std::uint32_t clipLevel) {
  NoisePairs pairs;
  const std::uint32_t rowStep = noiseRowStep(plan.geometry.height);
  for (std::uint32_t y = 0; y < plan.geometry.height; y += rowStep) {
    const RowSamples row(frames, plan, y, clipLevel);
    for (std::uint32_t x = 0; x < plan.geometry.width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        const auto p = row.group(x, c);
        if (p.count >= 2 && !p.clipped) pairs.add(p.values[0], p.values[1]);
      }
    }
  }
  return pairs;
}

NoiseModel measureNoise(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                        std::uint32_t clipLevel) {
  return agreeingPairs(frames, plan, clipLevel).model();
}

}  // namespace zelvatrin::openengine
