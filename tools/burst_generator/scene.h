#pragma once
// The ground-truth scene: linear RGB on a grid of half sensor pixels, so that every frame
// offset of a burst (whole or half pixels) samples it exactly. It holds a zone plate, a
// star of edges, bar gratings up to beyond the sensor's Nyquist limit, colour patches,
// gradients and slanted colour edges at many angles; or a real photograph with the colour
// patches kept in their place.

#include <cstdint>
#include <vector>

#include "tools/burst_generator/scene_photo.h"

namespace zelvatrin::burstgen {

/// Linear RGB in 0..1, three floats per cell, row-major over half-pixel cells.
struct Scene {
  std::uint32_t widthCells = 0;
  std::uint32_t heightCells = 0;
  std::vector<float> rgb;

  /// Channel `c` (0 R, 1 G, 2 B) of cell (row, col); callers stay inside the grid.
  float at(std::uint32_t row, std::uint32_t col, int c) const {
    return rgb[(std::size_t{row} * widthCells + col) * 3 + static_cast<std::size_t>(c)];
  }
};

/// Renders the scene for a sensor of `width` × `height` pixels with `marginCells` extra
/// half-pixel cells right of and below it for the frames' offsets; with `photo`, the
/// photograph covers the grid except for the colour patches.
Scene renderScene(std::uint32_t width, std::uint32_t height, std::uint32_t marginCells,
                  const ScenePhoto* photo = nullptr);

}  // namespace zelvatrin::burstgen
