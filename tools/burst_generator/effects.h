#pragma once
// Things that spoil a real burst, made on purpose: light that changes between frames
// (a per-frame gain), bands of light along the rows (a rolling shutter under pulsing LED
// light, its phase new in every frame), an object that moves between frames (a textured
// disc on a seeded straight path) and a camera that is not quite where the pattern puts
// it (sub-pixel jitter, or a hand's shift and turn). Each comes with its ground truth: the
// reference frame (the first shot) sees gain 1, the disc at its first position and the
// camera unmoved; its bands stay in the truth.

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

/// Where the camera stands in one frame beyond its pattern position: the frame's pixel at
/// (y, x) from the image centre sees the scene point at centre + turn(y, x) + (row, col)
/// plus the pattern offset, in sensor pixels, turn rotating by `degrees` from right
/// towards down.
struct CameraPose {
  double row = 0;  // down
  double col = 0;  // right
  double degrees = 0;
  bool moved() const { return row != 0 || col != 0 || degrees != 0; }
};

/// Light in bands along the rows: gain 1 + amplitude × sin(2π row / period + phase).
struct RowBanding {
  double amplitude = 0;  // a fraction; 0 = none
  double periodRows = 1;
  double phase = 0;  // radians
  /// The gain at sensor row `row` (fractional between rows); exactly 1 without banding.
  double gainAt(double row) const;
};

/// What one frame sees beyond the still scene.
struct FrameEffects {
  double gain = 1.0;                 // light level against the first shot
  std::optional<DiscPosition> disc;  // the moving object, when there is one
  RowBanding banding;
  CameraPose pose;
};

/// The rows of one band when `--banding` gives none: an eighth of the frame's height, so
/// that a frame holds eight bands (a 100 Hz pulse over a readout of about 80 ms).
double defaultBandingPeriod(std::uint32_t height);

/// The effects of shot `shot` (0-based) of the burst `options` describes.
FrameEffects frameEffects(const BurstOptions& options, std::size_t shot);

/// The disc's linear RGB at scene point (row, col) (sensor pixels), or nothing outside it.
/// The texture moves with the disc.
std::optional<float> discValue(const DiscPosition& disc, double row, double col, int channel);

/// Per pixel of a `width` × `height` frame: 1 where the disc lies in some frame or passes
/// between two (with one pixel to spare), else 0. All 0 without a moving object.
std::vector<std::uint8_t> sweptArea(const BurstOptions& options);

}  // namespace zelvatrin::burstgen
