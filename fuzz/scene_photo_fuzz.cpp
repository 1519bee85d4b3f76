// The burst generator takes any PPM a user names as its scene: the bytes must parse safely
// or be refused with a reason. What parses has the pixels its header declares, all in
// linear light 0..1, and resamples onto a small grid without leaving that range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/burst_generator/scene_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvatrin::burstgen;
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  const auto photo = parseScenePhoto(bytes, error);
  if (!photo) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (photo->rgb.size() != std::size_t{photo->width} * photo->height * 3) std::abort();
  const auto inRange = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
  for (const float v : photo->rgb)
    if (!inRange(v)) std::abort();
  // Down and up: fewer cells than pixels and more.
  for (const std::uint32_t cells : {3u, 17u}) {
    const auto grid = resamplePhoto(*photo, cells, cells / 2 + 1);
    if (grid.size() != std::size_t{cells} * (cells / 2 + 1) * 3) std::abort();
    for (const float v : grid)
      if (!std::isfinite(v) || v < -1e-4f || v > 1.0001f) std::abort();
  }
  return 0;
}
