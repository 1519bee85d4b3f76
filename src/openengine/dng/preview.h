#pragma once
// The small 8-bit RGB preview in IFD0 of the DNG, built from the merged rows as they
// stream past: box-filtered down to at most kPreviewMaxSide pixels on the long side.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine {

inline constexpr std::uint32_t kPreviewMaxSide = 256;

/// Accumulates merged rows into the preview.
class PreviewBuilder {
 public:
  /// `gains` turn a merged R, G, B value into 0..1 before the display gamma.
  PreviewBuilder(std::uint32_t width, std::uint32_t height, std::array<double, 3> gains);

  /// Feeds the next `rows` rows of interleaved RGB (width * 3 values per row).
  void addRows(const std::uint16_t* rgb, std::uint32_t rows);

  /// Completes the last partial block of rows; call once after the last addRows.
  void finish();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  /// The preview's RGB bytes, row-major (complete once every row was added).
  const std::string& pixels() const { return pixels_; }

 private:
  void emitRow();

  std::uint32_t sourceWidth_;
  std::uint32_t factor_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::array<double, 3> gains_;
  std::uint32_t rowInBlock_ = 0;
  std::vector<std::uint64_t> sums_;
  std::string pixels_;
};

}  // namespace zelvatrin::openengine
