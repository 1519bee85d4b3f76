/*
 * Runs dcraw_emu on one frame, reads back the 16-bit PPM it writes, and fits that image to a truth
 * image of the same size with one least-squares gain and the best of nine one-pixel offsets, as
 * rated by the caller's score. at() reads through that gain and offset, and doubled() resamples
 * the fitted image bilinearly onto a grid twice as large, less two cells on each axis. Any failure
 * along the way returns a default, empty LibRawAhd.
 */
#include "testsupport/openengine/libraw_ahd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelvatrin::openengine::testing {

// The offset is applied before the gain, with no bounds check: offsets of up to one pixel are why
// the caller must stay a pixel inside.
double LibRawAhd::at(std::size_t y, std::size_t x, int c) const {
  const auto row = static_cast<std::size_t>(static_cast<long>(y) + dy);
  const auto col = static_cast<std::size_t>(static_cast<long>(x) + dx);
  return image.samples[(row * image.width + col) * 3 + static_cast<std::size_t>(c)] * gain;
}

LibRawAhd libRawAhdOnTruth(const std::string& frame, const std::string& ppmPath,
                           const std::vector<std::uint16_t>& truth, std::size_t width,
                           std::size_t height,
                           const std::function<double(const LibRawAhd&)>& score) {
  const std::string dcrawEmu = findOnPath("dcraw_emu");
  // An empty path means dcraw_emu is not on PATH; a default LibRawAhd is empty.
  if (dcrawEmu.empty()) return {};
  // Both paths are the benchmark's own, in its temporary folder.
  const std::string command = "'" + dcrawEmu + "' -q 3 -4 -o 0 -r 1 1 1 1 -c 0 -Z '" + ppmPath +
                              "' '" + frame + "' > /dev/null 2>&1";
  // Any nonzero status, including a shell that cannot run the command, leaves no image.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(ppmPath, std::ios::binary);
  LibRawAhd ahd;
  // A missing file gives the stream no bytes, so readPpm16 returns an empty image and the size
  // check below rejects it.
  ahd.image = readPpm16(std::string(std::istreambuf_iterator<char>(in), {}));
  if (ahd.image.width != width || ahd.image.height != height ||
      truth.size() != ahd.image.samples.size())
    return {};
  // The gain g that minimizes the sum of (truth - g * ahd)^2 is sum(truth * ahd) / sum(ahd^2):
  // truth 200, 400 against samples 100, 200 gives 100000 / 50000 = 2. An all-zero image keeps the
  // gain at 1.
  double numerator = 0, denominator = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    numerator += static_cast<double>(truth[i]) * ahd.image.samples[i];
    denominator += static_cast<double>(ahd.image.samples[i]) * ahd.image.samples[i];
  }
  if (denominator > 0) ahd.gain = numerator / denominator;
  // Judged at its best alignment, so a registration quirk cannot count against it.
  double best = -1e300;
  // The strict comparison keeps the first of equal scores in loop order, so a tie goes to the
  // smaller dy, then the smaller dx.
  int bestDy = 0, bestDx = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      ahd.dy = dy, ahd.dx = dx;
      if (const double s = score(ahd); s > best) best = s, bestDy = dy, bestDx = dx;
    }
  ahd.dy = bestDy, ahd.dx = bestDx;
  return ahd;
}

DoubledImage doubled(const LibRawAhd& ahd) {
  DoubledImage image;
  const auto w = static_cast<std::int64_t>(ahd.image.width),
             h = static_cast<std::int64_t>(ahd.image.height);
  // With x running 0..2w-3, fx spans -0.25..w-1.75, so x0 + 1 reaches at most w - 1, and only x =
  // 0 (x0 = -1) needs the clamp before the offset.
  image.width = static_cast<std::uint32_t>(2 * w - 2);
  image.height = static_cast<std::uint32_t>(2 * h - 2);
  image.rgb.resize(std::size_t{image.width} * image.height * 3);
  // Clamping happens after the alignment offset is added, so border pixels repeat instead of
  // reading outside the image.
  const auto at = [&](std::int64_t y, std::int64_t x, std::size_t c) {
    y = std::clamp<std::int64_t>(y + ahd.dy, 0, h - 1),
    x = std::clamp<std::int64_t>(x + ahd.dx, 0, w - 1);
    return ahd.image.samples[static_cast<std::size_t>(y * w + x) * 3 + c] * ahd.gain;
  };
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Output cell t is centred a quarter pixel past half of t, in a frame whose pixel
      // i is centred at i + 1/2.
      const double fy = y / 2.0 - 0.25, fx = x / 2.0 - 0.25;
      const auto y0 = static_cast<std::int64_t>(std::floor(fy)),
                 x0 = static_cast<std::int64_t>(std::floor(fx));
      // For example y = 3 gives fy = 1.25, y0 = 1 and wy = 0.25: 75% from row 1 and 25% from row
      // 2.
      const double wy = fy - static_cast<double>(y0), wx = fx - static_cast<double>(x0);
      for (std::size_t c = 0; c < 3; ++c) {
        const double v = (1 - wy) * ((1 - wx) * at(y0, x0, c) + wx * at(y0, x0 + 1, c)) +
                         wy * ((1 - wx) * at(y0 + 1, x0, c) + wx * at(y0 + 1, x0 + 1, c));
        // The gain can push values past 16 bits, so each value is rounded and clamped to 0..65535.
        image.rgb[(std::size_t{y} * image.width + x) * 3 + c] =
            static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
      }
    }
  return image;
}

}  // namespace zelvatrin::openengine::testing
