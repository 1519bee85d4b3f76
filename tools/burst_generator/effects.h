#pragma once
// Things that spoil a real burst, made on purpose: light that changes between frames
// (a per-frame gain) and an object that moves between frames (a textured disc on a seeded
// straight path). Each comes with its ground truth: the reference frame (the first shot)
// sees gain 1 and the disc at its first position.

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvatrin::burstgen {

struct BurstOptions;

/// Where the moving disc lies in one frame, in sensor pixels of the scene.
struct DiscPosition {
  double centreRow = 0;
  double centreCol = 0;
  double radius = 0;
};

/// What one frame sees beyond the still scene.
struct FrameEffects {
  double gain = 1.0;                 // light level against the first shot
  std::optional<DiscPosition> disc;  // the moving object, when there is one
};

/// The effects of shot `shot` (0-based) of the burst `options` describes.
FrameEffects frameEffects(const BurstOptions& options, std::size_t shot);

/// The disc's linear RGB at scene point (row, col) (sensor pixels), or nothing outside it.
/// The texture moves with the disc.
std::optional<float> discValue(const DiscPosition& disc, double row, double col, int channel);

/// Per pixel of a `width` × `height` frame: 1 where the disc lies in some frame or passes
/// between two (with one pixel to spare), else 0. All 0 without a moving object.
std::vector<std::uint8_t> sweptArea(const BurstOptions& options);

}  // namespace zelvatrin::burstgen
