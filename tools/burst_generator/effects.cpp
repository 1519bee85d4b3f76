#include "tools/burst_generator/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "tools/burst_generator/burst.h"

namespace zelvatrin::burstgen {
namespace {

// A uniform number in [0, 1) from the library's fixed stream: the same on every platform.
double uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

// The flicker pattern: shot 0 is the reference (gain 1); every other shot is off by
// between half and all of the amplitude, up or down at random.
double flickerGain(const BurstOptions& options, std::size_t shot) {
  if (shot < options.frameGains.size()) return options.frameGains[shot];
  if (options.flickerAmplitude == 0 || shot == 0) return 1.0;
  std::mt19937_64 engine(options.seed * 7919 + shot);
  const double size = 0.5 + 0.5 * uniform(engine);
  const double sign = uniform(engine) < 0.5 ? -1.0 : 1.0;
  return 1.0 + sign * size * options.flickerAmplitude;
}

// The disc's path: a seeded start well inside the frame and a seeded direction.
DiscPosition discAt(const BurstOptions& options, std::size_t shot) {
  std::mt19937_64 engine(options.seed * 104729 + 17);
  const double r = options.objectRadius;
  const double spanRows = std::max(options.height - 4 * r, 1.0);
  const double spanCols = std::max(options.width - 4 * r, 1.0);
  const double row0 = 2 * r + spanRows * uniform(engine);
  const double col0 = 2 * r + spanCols * uniform(engine);
  const double angle = 2 * std::numbers::pi * uniform(engine);
  const double travel = options.objectStep * static_cast<double>(shot);
  return {row0 + travel * std::sin(angle), col0 + travel * std::cos(angle), r};
}

double distanceToSegment(double y, double x, const DiscPosition& a, const DiscPosition& b) {
  const double dy = b.centreRow - a.centreRow, dx = b.centreCol - a.centreCol;
  const double length2 = dy * dy + dx * dx;
  const double t =
      length2 == 0
          ? 0
          : std::clamp(((y - a.centreRow) * dy + (x - a.centreCol) * dx) / length2, 0.0, 1.0);
  return std::hypot(y - a.centreRow - t * dy, x - a.centreCol - t * dx);
}

// A uniform number in [-1, 1).
double symmetric(std::mt19937_64& engine) { return 2 * uniform(engine) - 1; }

// The camera's jitter about its pattern position plus the hand's shift and turn; the first
// shot stands where the pattern puts it. Each has its own stream, so that adding one
// leaves the other's numbers alone.
CameraPose poseOf(const BurstOptions& options, std::size_t shot) {
  CameraPose pose;
  if (shot == 0) return pose;
  if (options.jitterPixels > 0) {
    std::mt19937_64 engine(options.seed * 15485863 + shot);
    pose.row += options.jitterPixels * symmetric(engine);
    pose.col += options.jitterPixels * symmetric(engine);
  }
  if (options.handheldPixels > 0 || options.handheldDegrees > 0) {
    std::mt19937_64 engine(options.seed * 32452843 + shot);
    pose.row += options.handheldPixels * symmetric(engine);
    pose.col += options.handheldPixels * symmetric(engine);
    pose.degrees = options.handheldDegrees * symmetric(engine);
  }
  return pose;
}

RowBanding bandingOf(const BurstOptions& options, std::size_t shot) {
  RowBanding banding;
  if (options.bandingPercent <= 0) return banding;
  std::mt19937_64 engine(options.seed * 49979687 + shot);
  banding.amplitude = options.bandingPercent / 100;
  banding.periodRows = options.bandingPeriodRows > 0 ? options.bandingPeriodRows
                                                     : defaultBandingPeriod(options.height);
  banding.phase = 2 * std::numbers::pi * uniform(engine);
  return banding;
}

}  // namespace

double RowBanding::gainAt(double row) const {
  if (amplitude == 0) return 1.0;
  return 1.0 + amplitude * std::sin(2 * std::numbers::pi * row / periodRows + phase);
}

double defaultBandingPeriod(std::uint32_t height) { return std::max(height / 8.0, 2.0); }

FrameEffects frameEffects(const BurstOptions& options, std::size_t shot) {
  FrameEffects effects;
  effects.gain = flickerGain(options, shot);
  if (options.objectRadius > 0) effects.disc = discAt(options, shot);
  effects.banding = bandingOf(options, shot);
  effects.pose = poseOf(options, shot);
  return effects;
}

std::optional<float> discValue(const DiscPosition& disc, double row, double col, int channel) {
  const double dy = row - disc.centreRow, dx = col - disc.centreCol;
  if (dy * dy + dx * dx > disc.radius * disc.radius) return std::nullopt;
  // Crossed colour stripes of a few pixels: detail in every channel, so that any shift of
  // the disc changes every colour.
  const double phase = 2.0 * std::numbers::pi * channel / 3.0;
  const double v = 0.45 + 0.25 * std::sin(0.9 * dx + phase) + 0.2 * std::cos(0.55 * dy - phase);
  return static_cast<float>(std::clamp(v, 0.02, 0.95));
}

std::vector<std::uint8_t> sweptArea(const BurstOptions& options) {
  std::vector<std::uint8_t> mask(std::size_t{options.width} * options.height, 0);
  if (options.objectRadius <= 0) return mask;
  const auto shots = static_cast<std::size_t>(options.shots);
  for (std::size_t shot = 0; shot + 1 < std::max<std::size_t>(shots, 2); ++shot) {
    const DiscPosition a = discAt(options, shot),
                       b = discAt(options, std::min(shot + 1, shots - 1));
    const double reach = a.radius + 1.0;
    const auto top = static_cast<long>(std::floor(std::min(a.centreRow, b.centreRow) - reach - 1));
    const auto bottom =
        static_cast<long>(std::ceil(std::max(a.centreRow, b.centreRow) + reach + 1));
    const auto left = static_cast<long>(std::floor(std::min(a.centreCol, b.centreCol) - reach - 1));
    const auto right = static_cast<long>(std::ceil(std::max(a.centreCol, b.centreCol) + reach + 1));
    for (long y = std::max(top, 0L); y < std::min(bottom, static_cast<long>(options.height)); ++y)
      for (long x = std::max(left, 0L); x < std::min(right, static_cast<long>(options.width)); ++x)
        if (distanceToSegment(static_cast<double>(y) + 0.5, static_cast<double>(x) + 0.5, a, b) <=
            reach)
          mask[static_cast<std::size_t>(y) * options.width + static_cast<std::size_t>(x)] = 1;
  }
  return mask;
}

}  // namespace zelvatrin::burstgen
