#include "tools/burst_generator/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zelvatrin::burstgen {
namespace {

struct Rgb {
  double r, g, b;
};

Rgb grey(double v) { return {v, v, v}; }

// Region-local coordinates: (x, y) in pixels from the region's top-left, (w, h) its size.
struct Local {
  double x, y, w, h;
};

// Rings whose frequency grows from 0 at the centre to one cycle per pixel (twice Nyquist)
// at the inscribed circle.
Rgb zonePlate(const Local& p) {
  const double radius = std::min(p.w, p.h) / 2;
  const double dx = p.x - p.w / 2;
  const double dy = p.y - p.h / 2;
  return grey(0.45 + 0.4 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / radius));
}

// 24 dark and light wedges: straight edges at every angle, finest near the centre.
Rgb star(const Local& p) {
  const double angle = std::atan2(p.y - p.h / 2, p.x - p.w / 2);
  const bool light =
      std::fmod(angle + 4 * std::numbers::pi, 2 * std::numbers::pi / 24) < std::numbers::pi / 24;
  return light ? Rgb{0.85, 0.8, 0.7} : Rgb{0.06, 0.08, 0.12};
}

// Sine gratings: left half vertical bars, right half horizontal, four frequency bands from
// 0.2 to 0.7 cycles per pixel (Nyquist is 0.5).
Rgb gratings(const Local& p) {
  constexpr std::array<double, 4> kFrequencies{0.2, 0.35, 0.48, 0.7};
  const auto band = static_cast<std::size_t>(std::clamp(p.y / p.h * 4, 0.0, 3.0));
  const double along = p.x < p.w / 2 ? p.x : p.y;
  return grey(0.45 + 0.35 * std::sin(2 * std::numbers::pi * kFrequencies[band] * along));
}

Rgb colourPatches(const Local& p) {
  static const std::array<Rgb, 24> kPatches{{
      {0.17, 0.08, 0.05}, {0.55, 0.30, 0.22}, {0.12, 0.19, 0.34}, {0.10, 0.15, 0.06},
      {0.24, 0.22, 0.44}, {0.13, 0.50, 0.42}, {0.70, 0.20, 0.03}, {0.07, 0.10, 0.40},
      {0.55, 0.08, 0.12}, {0.09, 0.04, 0.14}, {0.35, 0.50, 0.05}, {0.78, 0.36, 0.02},
      {0.03, 0.04, 0.28}, {0.06, 0.30, 0.06}, {0.43, 0.03, 0.04}, {0.85, 0.58, 0.01},
      {0.50, 0.08, 0.30}, {0.00, 0.20, 0.38}, {0.90, 0.90, 0.88}, {0.59, 0.59, 0.59},
      {0.36, 0.36, 0.36}, {0.19, 0.19, 0.19}, {0.09, 0.09, 0.09}, {0.03, 0.03, 0.03},
  }};
  const auto col = static_cast<std::size_t>(std::clamp(p.x / p.w * 6, 0.0, 5.0));
  const auto row = static_cast<std::size_t>(std::clamp(p.y / p.h * 4, 0.0, 3.0));
  return kPatches[row * 6 + col];
}

// Bands: red, green, blue and grey ramps from black to nearly white.
Rgb gradients(const Local& p) {
  const double t = std::clamp(p.x / p.w, 0.0, 1.0) * 0.95;
  const auto band = static_cast<int>(std::clamp(p.y / p.h * 4, 0.0, 3.0));
  if (band == 0) return {t, 0.05, 0.05};
  if (band == 1) return {0.05, t, 0.05};
  if (band == 2) return {0.05, 0.05, t};
  return grey(t);
}

// A 3 × 3 grid of tiles, each split by a straight colour edge at its own angle.
Rgb slantedEdges(const Local& p) {
  const double tw = p.w / 3;
  const double th = p.h / 3;
  const int tx = std::clamp(static_cast<int>(p.x / tw), 0, 2);
  const int ty = std::clamp(static_cast<int>(p.y / th), 0, 2);
  const double angle = (5.0 + 19.0 * (ty * 3 + tx)) * std::numbers::pi / 180;
  const double dx = p.x - (tx + 0.5) * tw;
  const double dy = p.y - (ty + 0.5) * th;
  const bool side = dx * std::cos(angle) + dy * std::sin(angle) > 0;
  return side ? Rgb{0.75, 0.55, 0.15} : Rgb{0.08, 0.22, 0.45};
}

using Pattern = Rgb (*)(const Local&);
constexpr std::array<Pattern, 6> kRegions{zonePlate,     star,      gratings,
                                          colourPatches, gradients, slantedEdges};

// The region (index into kRegions) of scene point (x, y) and the point in its coordinates.
std::size_t regionAt(double x, double y, double width, double height, Local& local) {
  const double rw = width / 3;
  const double rh = height / 2;
  const int col = std::clamp(static_cast<int>(x / rw), 0, 2);
  const int row = std::clamp(static_cast<int>(y / rh), 0, 1);
  local = {x - col * rw, y - row * rh, rw, rh};
  return static_cast<std::size_t>(row * 3 + col);
}

Rgb sceneAt(double x, double y, double width, double height) {
  Local local{};
  return kRegions[regionAt(x, y, width, height, local)](local);
}

}  // namespace

Scene renderScene(std::uint32_t width, std::uint32_t height, std::uint32_t marginCells,
                  const ScenePhoto* photo) {
  Scene scene;
  scene.widthCells = 2 * width + marginCells;
  scene.heightCells = 2 * height + marginCells;
  if (photo != nullptr)
    scene.rgb = resamplePhoto(*photo, scene.widthCells, scene.heightCells);
  else
    scene.rgb.resize(std::size_t{scene.widthCells} * scene.heightCells * 3);
  float* out = scene.rgb.data();
  for (std::uint32_t row = 0; row < scene.heightCells; ++row) {
    for (std::uint32_t col = 0; col < scene.widthCells; ++col) {
      // Each cell takes the scene's value at its centre, in sensor-pixel coordinates.
      const double x = (col + 0.5) / 2, y = (row + 0.5) / 2;
      Local local{};
      if (photo != nullptr && kRegions[regionAt(x, y, width, height, local)] != colourPatches) {
        out += 3;
        continue;
      }
      const Rgb v = sceneAt(x, y, width, height);
      *out++ = static_cast<float>(v.r);
      *out++ = static_cast<float>(v.g);
      *out++ = static_cast<float>(v.b);
    }
  }
  return scene;
}

}  // namespace zelvatrin::burstgen
