#pragma once
// Reads the pictures raw developers write, as plain RGB: binary PPM (8 or 16 bit, from
// dcraw_emu and darktable) and uncompressed baseline TIFF strips (8 or 16 bit, from
// RawTherapee).

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::tools {

/// An RGB picture with samples scaled to 0..1.
struct RenderedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgb;
  std::string error;  // why it could not be read, when rgb is empty
};

/// Reads a PPM or TIFF file by its leading bytes.
RenderedImage readRenderedImage(const std::string& path);

}  // namespace zelvatrin::tools
