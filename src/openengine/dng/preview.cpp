#include "openengine/dng/preview.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {

// The integer box size that brings the long side down to at most `maxSide`.
std::uint32_t reductionFor(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) {
  return std::max<std::uint32_t>(1, (std::max(width, height) + maxSide - 1) / maxSide);
}

// The integer box size that keeps the long side at `side` or a little more: a whole box
// more would cost detail for no gain in size worth having.
std::uint32_t reductionToAbout(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  return std::max<std::uint32_t>(1, std::max(width, height) / side);
}

CropArea shownArea(std::uint32_t width, std::uint32_t height, CropArea area) {
  const bool inside = area.width > 0 && area.height > 0 && area.left + area.width <= width &&
                      area.top + area.height <= height;
  return inside ? area : CropArea{0, 0, width, height};
}

// Renders white-balanced camera RGB to display bytes.
RgbPicture render(const std::vector<float>& balanced, std::uint32_t width, std::uint32_t height,
                  const PreviewColour& colour) {
  RgbPicture picture{width, height, {}};
  picture.pixels.reserve(balanced.size());
  for (std::size_t i = 0; i + 2 < balanced.size(); i += 3) {
    const auto srgb = cameraToLinearSrgb(colour, {balanced[i], balanced[i + 1], balanced[i + 2]});
    for (const double v : srgb) picture.pixels.push_back(static_cast<char>(displayValue(v)));
  }
  return picture;
}

// Box-filters `balanced` (width × height) by an integer factor so its long side fits `maxSide`.
std::vector<float> reduce(const std::vector<float>& balanced, std::uint32_t width,
                          std::uint32_t height, std::uint32_t maxSide, std::uint32_t& outWidth,
                          std::uint32_t& outHeight) {
  const std::uint32_t f = reductionFor(width, height, maxSide);
  outWidth = std::max<std::uint32_t>(1, width / f);
  outHeight = std::max<std::uint32_t>(1, height / f);
  std::vector<float> out(std::size_t{outWidth} * outHeight * 3);
  for (std::uint32_t y = 0; y < outHeight; ++y)
    for (std::uint32_t x = 0; x < outWidth; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0;
        std::uint32_t n = 0;
        for (std::uint32_t dy = 0; dy < f && y * f + dy < height; ++dy)
          for (std::uint32_t dx = 0; dx < f && x * f + dx < width; ++dx, ++n)
            sum += balanced[(std::size_t{y * f + dy} * width + x * f + dx) * 3 + c];
        out[(std::size_t{y} * outWidth + x) * 3 + c] = static_cast<float>(sum / std::max(1u, n));
      }
  return out;
}

}  // namespace

PreviewBuilder::PreviewBuilder(std::uint32_t width, std::uint32_t height, CropArea area,
                               PreviewColour colour)
    : sourceWidth_(width),
      area_(shownArea(width, height, area)),
      colour_(colour),
      factor_(reductionToAbout(area_.width, area_.height, kPreviewSide)),
      width_(std::max<std::uint32_t>(1, area_.width / factor_)),
      height_(std::max<std::uint32_t>(1, area_.height / factor_)),
      sums_(std::size_t{width_} * 3) {
  balanced_.reserve(std::size_t{width_} * height_ * 3);
}

void PreviewBuilder::addRows(const std::uint16_t* rgb, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r, ++sourceRow_) {
    if (sourceRow_ < area_.top || balanced_.size() >= std::size_t{width_} * height_ * 3) continue;
    const std::uint16_t* line = rgb + (std::size_t{r} * sourceWidth_ + area_.left) * 3;
    const std::uint32_t used = std::min(area_.width, width_ * factor_);
    // Whole boxes summed in integers first: exact, like the sums, and no division a sample.
    for (std::uint32_t box = 0, x = 0; x < used; ++box) {
      std::uint64_t red = 0, green = 0, blue = 0;
      for (const std::uint32_t end = std::min(used, x + factor_); x < end; ++x) {
        red += line[std::size_t{x} * 3];
        green += line[std::size_t{x} * 3 + 1];
        blue += line[std::size_t{x} * 3 + 2];
      }
      sums_[std::size_t{box} * 3] += static_cast<double>(red);
      sums_[std::size_t{box} * 3 + 1] += static_cast<double>(green);
      sums_[std::size_t{box} * 3 + 2] += static_cast<double>(blue);
    }
    if (++rowInBlock_ == factor_) emitRow();
  }
}

void PreviewBuilder::finish() {
  // An image shorter than one block still gets its one preview row.
  if (rowInBlock_ > 0 && balanced_.size() < std::size_t{width_} * height_ * 3) emitRow();
  balanced_.resize(std::size_t{width_} * height_ * 3, 0.0f);
  preview_ = render(balanced_, width_, height_, colour_);
  std::uint32_t thumbWidth = 0, thumbHeight = 0;
  const auto small = reduce(balanced_, width_, height_, kThumbnailMaxSide, thumbWidth, thumbHeight);
  thumbnail_ = render(small, thumbWidth, thumbHeight, colour_);
}

void PreviewBuilder::emitRow() {
  const double area = static_cast<double>(std::min(factor_, area_.width)) * rowInBlock_;
  for (std::size_t i = 0; i < sums_.size(); ++i)
    balanced_.push_back(static_cast<float>(sums_[i] / area * colour_.gains[i % 3]));
  std::fill(sums_.begin(), sums_.end(), 0.0);
  rowInBlock_ = 0;
}

}  // namespace zelvatrin::openengine
