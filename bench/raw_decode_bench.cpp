// Decode speed of the open engine's Nikon lossless decoder on one core, on a generated
// frame with sensor noise (about the bits per pixel of a real scene).
// Usage: raw_decode_bench [width height [bits [repeats]]]  (default 6048 4032 14 5)

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "openengine/raw/lossless_decoder.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/lossless_encoder.h"

int main(int argc, char** argv) {
  using namespace zelvatrin;
  const auto arg = [&](int i, unsigned long fallback) {
    return argc > i ? std::strtoul(argv[i], nullptr, 10) : fallback;
  };
  burstgen::BurstOptions options;
  options.width = static_cast<std::uint32_t>(arg(1, 6048));
  options.height = static_cast<std::uint32_t>(arg(2, 4032));
  options.bitsPerSample = static_cast<std::uint32_t>(arg(3, 14));
  const int repeats = static_cast<int>(std::max(1ul, arg(4, 5)));
  const burstgen::Scene scene = burstgen::renderScene(options.width, options.height, 2);
  const auto samples = burstgen::sampleFrame(scene, burstgen::sensorModel(options), options.width,
                                             options.height, {0, 0}, true, 1);
  const auto strip =
      burstgen::encodeNikonLossless(samples, options.width, options.height, options.bitsPerSample);
  const openengine::LosslessParams params{options.width, options.height, options.bitsPerSample,
                                          burstgen::kZPredictors};
  double best = 1e30;
  double bestCpu = 1e30;
  // The image is reused so the figure is the decoder's, not the first touch of fresh pages.
  openengine::CfaImage image;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const std::string error =
        openengine::decodeNikonLossless({strip.data(), strip.size()}, params, image);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (!error.empty() || image.samples != samples) {
      std::fprintf(stderr, "decode mismatch: %s\n", error.c_str());
      return 1;
    }
    best = std::min(best, took.count());
    bestCpu = std::min(bestCpu, cpu);
  }
  const double pixels = double(options.width) * options.height;
  // CPU time stays meaningful when other work shares the cores; wall time is the user's.
  std::printf(
      "%ux%u %u-bit, %.2f bits/pixel, best of %d decodes: wall %.1f ms = %.1f Mpixel/s, "
      "cpu %.1f ms = %.1f Mpixel/s\n",
      options.width, options.height, options.bitsPerSample, 8.0 * double(strip.size()) / pixels,
      repeats, best * 1e3, pixels / best / 1e6, bestCpu * 1e3, pixels / bestCpu / 1e6);
  return 0;
}
