#include "openengine/merge/motion/single_frame_demosaic.h"

#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

// Mirrors a position into [0, size) without changing its parity.
std::int64_t mirrored(std::int64_t at, std::int64_t size) {
  while (at < 0 || at >= size) at = at < 0 ? -at : 2 * (size - 1) - at;
  return at;
}

// The 5 x 5 neighbourhood of a site, black subtracted (each sample by its own site's
// black), as n(dy, dx) with dy, dx in -2..2.
class Neighbourhood {
 public:
  Neighbourhood(const PlacedFrame& frame, std::int64_t row, std::int64_t col) {
    const auto& image = *frame.image;
    const auto h = static_cast<std::int64_t>(image.height),
               w = static_cast<std::int64_t>(image.width);
    for (std::int64_t dy = -2; dy <= 2; ++dy) {
      const std::int64_t r = mirrored(row + dy, h);
      for (std::int64_t dx = -2; dx <= 2; ++dx) {
        const std::int64_t c = mirrored(col + dx, w);
        values_[static_cast<std::size_t>((dy + 2) * 5 + dx + 2)] =
            std::int32_t{image.samples[static_cast<std::size_t>(r * w + c)]} -
            frame.black[siteOf(r, c)];
      }
    }
  }
  std::int32_t operator()(int dy, int dx) const {
    return values_[static_cast<std::size_t>((dy + 2) * 5 + dx + 2)];
  }

 private:
  std::array<std::int32_t, 25> values_{};
};

// Each estimate below is the kernel's sum in sixteenths.
std::int32_t greenAtRedOrBlue(const Neighbourhood& n) {
  return 8 * n(0, 0) + 4 * (n(-1, 0) + n(1, 0) + n(0, -1) + n(0, 1)) -
         2 * (n(-2, 0) + n(2, 0) + n(0, -2) + n(0, 2));
}

// The colour whose samples lie left and right of a green site.
std::int32_t colourAlongRow(const Neighbourhood& n) {
  return 10 * n(0, 0) + 8 * (n(0, -1) + n(0, 1)) - 2 * (n(-1, -1) + n(-1, 1) + n(1, -1) + n(1, 1)) -
         2 * (n(0, -2) + n(0, 2)) + (n(-2, 0) + n(2, 0));
}

// The colour whose samples lie above and below a green site.
std::int32_t colourAlongColumn(const Neighbourhood& n) {
  return 10 * n(0, 0) + 8 * (n(-1, 0) + n(1, 0)) - 2 * (n(-1, -1) + n(-1, 1) + n(1, -1) + n(1, 1)) -
         2 * (n(-2, 0) + n(2, 0)) + (n(0, -2) + n(0, 2));
}

// Red at a blue site or blue at a red site (the diagonal neighbours).
std::int32_t colourAtOpposite(const Neighbourhood& n) {
  return 12 * n(0, 0) + 4 * (n(-1, -1) + n(-1, 1) + n(1, -1) + n(1, 1)) -
         3 * (n(-2, 0) + n(2, 0) + n(0, -2) + n(0, 2));
}

std::int32_t sixteenths(std::int32_t sum) { return sum >= 0 ? (sum + 8) / 16 : -((-sum + 8) / 16); }

}  // namespace

std::array<std::int32_t, 3> demosaicAt(const PlacedFrame& frame, std::int64_t row,
                                       std::int64_t col) {
  const Neighbourhood n(frame, row, col);
  const std::int32_t own = n(0, 0);
  switch (siteOf(row, col)) {
    case 0:  // red
      return {own, sixteenths(greenAtRedOrBlue(n)), sixteenths(colourAtOpposite(n))};
    case 3:  // blue
      return {sixteenths(colourAtOpposite(n)), sixteenths(greenAtRedOrBlue(n)), own};
    case 1:  // green in a red row: red left and right, blue above and below
      return {sixteenths(colourAlongRow(n)), own, sixteenths(colourAlongColumn(n))};
    default:  // green in a blue row
      return {sixteenths(colourAlongColumn(n)), own, sixteenths(colourAlongRow(n))};
  }
}

}  // namespace zelvatrin::openengine
