// render_check: checks one raw developer's rendering of a merged generator DNG against the
// scene's ground truth. It measures the 6 × 4 chart of the generator scene (bottom-left
// sixth of the picture) in the rendering and in the generator's truth image rendered through
// the DNG's own colour matrix and neutral, and asks that
//   - the six grey patches are neutral and get darker from white to black;
//   - every coloured patch keeps its hue, and its CIELAB difference to the truth stays,
//     within a tolerance.
// Tone curves differ between developers, so both sides are compared in CIELAB after scaling
// the rendering to the truth's mid grey.
//
// render_check --truth PREFIX_truth.ppm --dng merged.dng --image rendered.(ppm|tif)
//              [--hue-tolerance DEGREES] [--delta-e MAX] [--grey-chroma MAX]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "openengine/dng/preview_colour.h"
#include "testsupport/openengine/dng_reader.h"
#include "tools/render_check/rendered_image.h"

namespace oe = zelvatrin::openengine;

namespace {

using Triple = std::array<double, 3>;
constexpr int kPatches = 24;
constexpr int kFirstGrey = 18;
constexpr int kScaleGrey = 19;  // the 0.59 grey sets the exposure of both sides

// Mean of the middle third of chart patch `index` in an image of the scene.
template <typename Sample>
Triple patchMean(const Sample& sample, std::size_t width, std::size_t height, int index) {
  const double pw = double(width) / 3 / 6, ph = double(height) / 2 / 4;
  const double cx = (index % 6 + 0.5) * pw, cy = double(height) / 2 + (index / 6 + 0.5) * ph;
  Triple sum{};
  int n = 0;
  for (auto y = std::size_t(cy - ph / 6); y <= std::size_t(cy + ph / 6); ++y)
    for (auto x = std::size_t(cx - pw / 6); x <= std::size_t(cx + pw / 6); ++x, ++n)
      for (std::size_t c = 0; c < 3; ++c) sum[c] += sample((y * width + x) * 3 + c);
  for (auto& v : sum) v /= n;
  return sum;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Triple linearToLab(const Triple& rgb) {
  const double x = (0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2]) / 0.95047;
  const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
  const double z = (0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2]) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double luminance(const Triple& rgb) {
  return 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
}

struct Options {
  std::string truth, dng, image;
  double hueTolerance = 20;
  double deltaE = 15;
  double greyChroma = 8;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--truth")
      o.truth = value;
    else if (name == "--dng")
      o.dng = value;
    else if (name == "--image")
      o.image = value;
    else if (name == "--hue-tolerance")
      o.hueTolerance = std::atof(value.c_str());
    else if (name == "--delta-e")
      o.deltaE = std::atof(value.c_str());
    else if (name == "--grey-chroma")
      o.greyChroma = std::atof(value.c_str());
    else
      return false;
  }
  return !o.truth.empty() && !o.dng.empty() && !o.image.empty();
}

// The truth's chart in linear sRGB, through the DNG's matrix and neutral.
bool expectedChart(const Options& o, std::array<Triple, kPatches>& chart) {
  const auto truth = zelvatrin::tools::readRenderedImage(o.truth);  // 0..1 of its maximum
  const auto dng = oe::testing::readDng(readFile(o.dng));
  const auto matrix = dng.ifd0.numbers(50722), neutral = dng.ifd0.numbers(50728);
  if (truth.rgb.empty() || !dng.ok || matrix.size() != 9 || neutral.size() != 3) return false;
  std::array<std::int32_t, 9> xyzToCamera{};
  for (std::size_t i = 0; i < 9; ++i) xyzToCamera[i] = static_cast<std::int32_t>(matrix[i]);
  const Triple n{double(neutral[0]) / 1e6, double(neutral[1]) / 1e6, double(neutral[2]) / 1e6};
  const auto colour = oe::makePreviewColour(xyzToCamera, n, {1, 1, 1});
  for (int i = 0; i < kPatches; ++i) {
    const Triple raw = patchMean([&](std::size_t k) { return double(truth.rgb[k]); }, truth.width,
                                 truth.height, i);
    chart[std::size_t(i)] = oe::cameraToLinearSrgb(
        colour, {raw[0] * colour.gains[0], raw[1] * colour.gains[1], raw[2] * colour.gains[2]});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(
        "usage: render_check --truth T.ppm --dng M.dng --image R.(ppm|tif) "
        "[--hue-tolerance DEG] [--delta-e MAX] [--grey-chroma MAX]\n",
        stderr);
    return 2;
  }
  std::array<Triple, kPatches> expected{};
  if (!expectedChart(o, expected))
    return std::fprintf(stderr, "cannot read %s or %s\n", o.truth.c_str(), o.dng.c_str()), 2;
  const auto image = zelvatrin::tools::readRenderedImage(o.image);
  if (image.rgb.empty()) return std::fprintf(stderr, "%s\n", image.error.c_str()), 1;
  std::array<Triple, kPatches> measured{};
  for (int i = 0; i < kPatches; ++i) {
    measured[std::size_t(i)] = patchMean([&](std::size_t k) { return double(image.rgb[k]); },
                                         image.width, image.height, i);
    for (auto& v : measured[std::size_t(i)]) v = srgbToLinear(v);
  }
  const double scale =
      luminance(expected[kScaleGrey]) / std::max(1e-6, luminance(measured[kScaleGrey]));
  int failures = 0;
  double previousL = 1000;
  std::printf("%s (%ux%u)\npatch   measured L a b         expected L a b       check\n",
              o.image.c_str(), image.width, image.height);
  for (int i = 0; i < kPatches; ++i) {
    Triple m = measured[std::size_t(i)];
    for (auto& v : m) v *= scale;
    const Triple lab = linearToLab(m), want = linearToLab(expected[std::size_t(i)]);
    std::string verdict = "ok";
    if (i >= kFirstGrey) {
      const double chroma = std::hypot(lab[1], lab[2]);
      if (chroma > o.greyChroma)
        verdict = "grey not neutral (chroma " + std::to_string(chroma) + ")";
      else if (lab[0] >= previousL)
        verdict = "grey not darker than the one before";
      previousL = lab[0];
    } else if (const double de = std::hypot(lab[0] - want[0], lab[1] - want[1], lab[2] - want[2]);
               de > o.deltaE) {
      verdict = "colour off by delta E " + std::to_string(int(de));
    } else if (std::hypot(want[1], want[2]) >= 15) {
      const double kPi = 3.14159265358979323846;
      double hue = std::abs(std::atan2(lab[2], lab[1]) - std::atan2(want[2], want[1])) * 180 / kPi;
      if (hue > 180) hue = 360 - hue;
      if (hue > o.hueTolerance || std::hypot(lab[1], lab[2]) < 5)
        verdict = "hue off by " + std::to_string(int(hue)) + " degrees";
    }
    if (verdict != "ok") ++failures;
    std::printf("%5d   %5.1f %6.1f %6.1f    %5.1f %6.1f %6.1f   %s\n", i, lab[0], lab[1], lab[2],
                want[0], want[1], want[2], verdict.c_str());
  }
  std::printf("%s: %d of %d patches failed\n", failures == 0 ? "PASS" : "FAIL", failures, kPatches);
  return failures == 0 ? 0 : 1;
}
