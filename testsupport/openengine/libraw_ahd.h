#pragma once
// A burst's frame demosaiced by LibRaw's AHD: the reference the engine's merges are judged
// against in the benchmarks, laid on a truth image as favourably as it can be.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "openengine/merge/doubled/doubled_merge.h"
#include "testsupport/openengine/ppm.h"

namespace zelvatrin::openengine::testing {

/// An AHD image and how it lies on a truth of its size: LibRaw rescales to its own white
/// point, so one gain matches it to the truth, and its output may sit a pixel off.
struct LibRawAhd {
  Ppm16 image;
  double gain = 1;
  int dy = 0, dx = 0;

  bool empty() const { return image.samples.empty(); }
  /// Sample `c` of truth pixel (y, x); (y, x) must lie at least a pixel inside the image.
  double at(std::size_t y, std::size_t x, int c) const;
};

/// `frame` demosaiced by LibRaw's AHD (dcraw_emu -q 3: linear 16 bits, the camera's own
/// colours, no white balance, no clipping) through `ppmPath`, then laid on `truth` (its
/// size, interleaved RGB): the least-squares gain and the one-pixel alignment of the nine
/// that `score` rates highest. Empty when dcraw_emu (Debian libraw-bin) is missing or fails
/// or the image is not the truth's size.
LibRawAhd libRawAhdOnTruth(const std::string& frame, const std::string& ppmPath,
                           const std::vector<std::uint16_t>& truth, std::size_t width,
                           std::size_t height,
                           const std::function<double(const LibRawAhd&)>& score);

/// `ahd` doubled as the engine's fallback doubles the first frame: each output pixel
/// interpolated bilinearly at its position between the frame's pixels.
DoubledImage doubled(const LibRawAhd& ahd);

}  // namespace zelvatrin::openengine::testing
