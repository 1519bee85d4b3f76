#include "openengine/dng/preview.h"

#include <algorithm>
#include <cmath>

namespace zelvatrin::openengine {

PreviewBuilder::PreviewBuilder(std::uint32_t width, std::uint32_t height,
                               std::array<double, 3> gains)
    : sourceWidth_(width),
      factor_(std::max<std::uint32_t>(1, (std::max(width, height) + kPreviewMaxSide - 1) /
                                             kPreviewMaxSide)),
      width_(std::max<std::uint32_t>(1, width / factor_)),
      height_(std::max<std::uint32_t>(1, height / factor_)),
      gains_(gains),
      sums_(std::size_t{width_} * 3) {
  pixels_.reserve(std::size_t{width_} * height_ * 3);
}

void PreviewBuilder::addRows(const std::uint16_t* rgb, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (pixels_.size() >= std::size_t{width_} * height_ * 3) return;
    const std::uint16_t* line = rgb + std::size_t{r} * sourceWidth_ * 3;
    const std::uint32_t used = std::min(sourceWidth_, width_ * factor_);
    for (std::uint32_t x = 0; x < used; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        sums_[std::size_t{x / factor_} * 3 + c] += line[std::size_t{x} * 3 + c];
    if (++rowInBlock_ == factor_) emitRow();
  }
}

void PreviewBuilder::finish() {
  // An image shorter than one block still gets its one preview row.
  if (rowInBlock_ > 0 && pixels_.size() < std::size_t{width_} * height_ * 3) emitRow();
  pixels_.resize(std::size_t{width_} * height_ * 3, '\0');
}

void PreviewBuilder::emitRow() {
  const double area = static_cast<double>(std::min(factor_, sourceWidth_)) * rowInBlock_;
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    const double linear = std::clamp(static_cast<double>(sums_[i]) / area * gains_[i % 3], 0.0, 1.0);
    pixels_.push_back(static_cast<char>(std::lround(255.0 * std::pow(linear, 1.0 / 2.2))));
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  rowInBlock_ = 0;
}

}  // namespace zelvatrin::openengine
