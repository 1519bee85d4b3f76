#pragma once
// The DNG's two previews, built from the merged rows as they stream past: the default crop
// area box-filtered down by a whole factor to kPreviewSide pixels or a little more on the
// long side (stored as a JPEG) and, from that, a thumbnail of at most kThumbnailMaxSide
// pixels (stored uncompressed in IFD0). Both are rendered like a raw developer would
// (preview_colour.h).

#include <cstdint>
#include <string>
#include <vector>

#include "openengine/dng/preview_colour.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

inline constexpr std::uint32_t kPreviewSide = 1024;
inline constexpr std::uint32_t kThumbnailMaxSide = 256;

/// An 8-bit RGB picture, row-major.
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
};

/// Accumulates merged rows into the previews.
class PreviewBuilder {
 public:
  /// For a `width` × `height` merge whose shown part is `area` (zero width = all of it).
  PreviewBuilder(std::uint32_t width, std::uint32_t height, CropArea area, PreviewColour colour);

  /// Feeds the next `rows` rows of interleaved RGB (width * 3 values per row).
  void addRows(const std::uint16_t* rgb, std::uint32_t rows);

  /// Completes and renders both pictures; call once after the last addRows.
  void finish();

  const RgbPicture& preview() const { return preview_; }
  const RgbPicture& thumbnail() const { return thumbnail_; }

 private:
  void emitRow();

  std::uint32_t sourceWidth_;
  CropArea area_;
  PreviewColour colour_;
  std::uint32_t factor_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t sourceRow_ = 0;
  std::uint32_t rowInBlock_ = 0;
  std::vector<double> sums_;
  std::vector<float> balanced_;  // white-balanced camera RGB of the preview, 0..1
  RgbPicture preview_;
  RgbPicture thumbnail_;
};

}  // namespace zelvatrin::openengine
