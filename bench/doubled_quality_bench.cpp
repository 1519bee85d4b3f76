// What the 16- and 32-shot merges resolve: PSNR of every mode against the burst generator's
// ground truth at twice the size, the 16-shot result against the 4-shot merge of the same
// burst upscaled by Catmull-Rom bicubic, and the highest zone-plate frequency whose
// modulation stays above 10 %, relative to the sensor's Nyquist limit (0.5 cycles/pixel).
// Usage: doubled_quality_bench [--width N] [--height N] [--no-noise]

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "openengine/core/engine_run.h"
#include "platform/text.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace zelvatrin;

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<double> rgb;  // in the truth's units
};

struct Aligned {
  double psnr = 0;
  int dy = 0, dx = 0;  // truth cell of image pixel (0, 0)
};

double peakOf(const burstgen::BurstOptions& o) { return (1u << o.bitsPerSample) - 1.0 - 1008.0; }

// The best PSNR over small offsets into the doubled truth, skipping an 8-cell border;
// `rows` limits the comparison to the top rows (the zone plate, star and gratings).
Aligned align(const Image& im, const std::vector<std::uint16_t>& truth, std::uint32_t truthWidth,
              std::uint32_t truthHeight, double peak, std::uint32_t rows) {
  // Search on every third cell (both parities), then measure on every cell.
  const auto measure = [&](int dy, int dx, std::uint32_t step) {
    double sum = 0, n = 0;
    for (std::uint32_t y = 8;
         y + 8 < std::min(im.height, rows) && y + std::uint32_t(dy) < truthHeight; y += step)
      for (std::uint32_t x = 8; x + 8 < im.width && x + std::uint32_t(dx) < truthWidth; x += step)
        for (std::size_t c = 0; c < 3; ++c) {
          const double d =
              im.rgb[(std::size_t{y} * im.width + x) * 3 + c] -
              truth[((std::size_t{y} + std::uint32_t(dy)) * truthWidth + x + std::uint32_t(dx)) *
                        3 +
                    c];
          sum += d * d, ++n;
        }
    return 10 * std::log10(peak * peak / std::max(sum / n, 1e-12));
  };
  Aligned best{-1, 0, 0};
  for (int dy = 0; dy <= 12; ++dy)
    for (int dx = 0; dx <= 12; ++dx)
      if (const double psnr = measure(dy, dx, 3); psnr > best.psnr) best = {psnr, dy, dx};
  best.psnr = measure(best.dy, best.dx, 1);
  return best;
}

// The merged image in truth units: the stored value over the merge's scale factor.
Image load(const std::string& path, double scale) {
  const auto dng = openengine::testing::readDngRawImage(path);
  Image im{dng.width, dng.height, {}};
  for (const auto v : dng.rgb) im.rgb.push_back(v / scale);
  return im;
}

double catmullRom(double a, double b, double c, double d) { return (9 * (b + c) - a - d) / 16; }

// Doubles a 1× image: whole pixels kept, half-pixel positions interpolated (separable).
Image upscale(const Image& in) {
  Image out{2 * in.width - 2, 2 * in.height - 2, {}};
  out.rgb.assign(std::size_t{out.width} * out.height * 3, 0);
  const auto at = [&](long y, long x, std::size_t c) {
    y = std::clamp<long>(y, 0, long(in.height) - 1), x = std::clamp<long>(x, 0, long(in.width) - 1);
    return in.rgb[(std::size_t(y) * in.width + std::size_t(x)) * 3 + c];
  };
  const auto row = [&](long y, long x2, std::size_t c) {
    const long x = x2 / 2;
    return x2 % 2 == 0 ? at(y, x, c)
                       : catmullRom(at(y, x - 1, c), at(y, x, c), at(y, x + 1, c), at(y, x + 2, c));
  };
  for (long y2 = 0; y2 < long(out.height); ++y2)
    for (long x2 = 0; x2 < long(out.width); ++x2)
      for (std::size_t c = 0; c < 3; ++c) {
        const long y = y2 / 2;
        out.rgb[(std::size_t(y2) * out.width + std::size_t(x2)) * 3 + c] =
            y2 % 2 == 0 ? row(y, x2, c)
                        : catmullRom(row(y - 1, x2, c), row(y, x2, c), row(y + 1, x2, c),
                                     row(y + 2, x2, c));
      }
  return out;
}

// Highest zone-plate frequency (cycles per sensor pixel) reached before the green
// modulation, measured by correlating with the rings' own phase, falls below 10 %.
double zonePlateLimit(const Image& im, const Aligned& a, const burstgen::BurstOptions& o) {
  const double rw = o.width / 3.0, rh = o.height / 2.0, radius = std::min(rw, rh) / 2;
  const double cx = rw / 2, cy = rh / 2;
  // The image row through the centre: cell row r sits at pixel (r + 0.5) / 2.
  const auto y = static_cast<std::uint32_t>(std::lround(2 * cy - 0.5 - a.dy));
  double limit = 0;
  for (double f = 0.05; f < 1.2; f += 0.025) {
    std::complex<double> sum = 0;
    double mean = 0, n = 0;
    std::vector<std::pair<double, double>> samples;
    for (std::uint32_t x = 0; x < im.width; ++x) {
      const double px = (x + static_cast<std::uint32_t>(a.dx) + 0.5) / 2,
                   py = (y + static_cast<std::uint32_t>(a.dy) + 0.5) / 2;
      const double rho = std::hypot(px - cx, py - cy);
      if (px < cx || std::abs(rho / radius - f) > 0.025) continue;
      samples.push_back(
          {im.rgb[(std::size_t{y} * im.width + x) * 3 + 1], M_PI * rho * rho / radius});
      mean += samples.back().first, ++n;
    }
    if (n < 4) break;
    mean /= n;
    for (const auto& [v, phase] : samples) sum += (v - mean) * std::polar(1.0, -phase);
    const double amplitude = 2 * std::abs(sum) / n;
    const double expected = 0.4 * (0.9 * (16383 - 1008));  // scene amplitude in green units
    if (amplitude / expected < 0.10) break;
    limit = f;
  }
  return limit;
}

}  // namespace

int main(int argc, char** argv) {
  burstgen::BurstOptions options;
  options.width = 960;
  options.height = 640;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-noise") {
      options.noise = false;
      continue;
    }
    if (i + 1 >= argc) break;
    ++i;
    const auto v = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
    if (arg == "--width")
      options.width = v;
    else if (arg == "--height")
      options.height = v;
  }
  const double peak = peakOf(options);
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width,
                                           options.height, true);
  const std::uint32_t tw = 2 * options.width, th = 2 * options.height;
  std::printf(
      "frames %u x %u, noise %s; PSNR over R, G, B against the 2x ground truth, whole image"
      " / detail half (zone plate, star, gratings)\n",
      options.width, options.height, options.noise ? "on" : "off");
  for (const int shots : {16, 32}) {
    testing::TempDir dir;
    options.shots = shots;
    const auto frames = openengine::testing::writeTestBurst(dir.path(), options);
    const std::string full = pathToUtf8(dir.file("full.dng"));
    std::vector<std::string> tours;
    for (int t = 0; t < shots / 4; ++t)
      tours.push_back(pathToUtf8(dir.file("tour" + std::to_string(t) + ".dng")));
    if (!openengine::testing::runTestEngine(frames, {full}, 0, ZELVATRIN_PRM_BIN) ||
        !openengine::testing::runTestEngine(frames, tours, 0, ZELVATRIN_PRM_BIN))
      return std::fprintf(stderr, "merge failed\n"), 1;
    const Image doubled = load(full, shots == 16 ? 2 : 4);
    const Aligned a = align(doubled, truth, tw, th, peak, th);
    const Aligned ad = align(doubled, truth, tw, th, peak, options.height);
    const Image fourShot = upscale(load(tours.front(), 1));  // whole-pixel merges store averages
    const Aligned b = align(fourShot, truth, tw, th, peak, th);
    const Aligned bd = align(fourShot, truth, tw, th, peak, options.height);
    std::printf(
        "%2d-shot full (2x):               %6.2f / %6.2f dB, zone plate to %.3f cycles/pixel = %.2f x Nyquist\n",
        shots, a.psnr, ad.psnr, zonePlateLimit(doubled, a, options),
        zonePlateLimit(doubled, a, options) / 0.5);
    std::printf(
        "%2d-shot: 4-shot tour, bicubic 2x: %6.2f / %6.2f dB, zone plate to %.3f cycles/pixel = %.2f x Nyquist\n",
        shots, b.psnr, bd.psnr, zonePlateLimit(fourShot, b, options),
        zonePlateLimit(fourShot, b, options) / 0.5);
    std::printf("%2d-shot full ahead of the upscaled 4-shot by %.2f / %.2f dB (target >= 2 dB)\n",
                shots, a.psnr - b.psnr, ad.psnr - bd.psnr);
  }
  return 0;
}
