#pragma once
// Reads back the raw image of an engine DNG for tests: the SubIFD's 3-sample 16-bit
// LinearRaw data, uncompressed strips or lossless JPEG tiles (through the test decoder).

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine::testing {

/// The raw image of a DNG and how it was stored.
struct DngRawImage {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0, compression = 0, tileWidth = 0;
  std::vector<std::uint16_t> rgb;  // width * height * 3
};

/// Reads the raw image of the DNG at `path`; ok = false with a reason otherwise.
DngRawImage readDngRawImage(const std::string& path);

}  // namespace zelvatrin::openengine::testing
