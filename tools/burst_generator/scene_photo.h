#pragma once
// A real photograph as the scene's texture: the detail, colours and coloured edges of
// foliage, grass or fabric that the drawn patterns lack. Read from a binary PPM (8 or 16
// bits, sRGB encoded), decoded to linear light and area-resampled onto the scene's grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvatrin::burstgen {

/// Linear RGB in 0..1, three floats a pixel, row-major.
struct ScenePhoto {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgb;
};

/// Parses a binary PPM (P6, maxval 1..65535, comments allowed in the header) whose values
/// are sRGB encoded; nothing, with the reason in `error`, for anything else.
std::optional<ScenePhoto> parseScenePhoto(const std::vector<std::uint8_t>& bytes,
                                          std::string& error);

/// Reads and parses the PPM at `utf8Path`.
std::optional<ScenePhoto> readScenePhoto(const std::string& utf8Path, std::string& error);

/// The photograph scaled to cover a grid of `widthCells` x `heightCells` (aspect kept,
/// centred, the overhang cropped), each cell the area-weighted mean of the photo pixels
/// it covers; three floats a cell, row-major.
std::vector<float> resamplePhoto(const ScenePhoto& photo, std::uint32_t widthCells,
                                 std::uint32_t heightCells);

}  // namespace zelvatrin::burstgen
