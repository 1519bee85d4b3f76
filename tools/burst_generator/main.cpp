// zelvatrin-burstgen: writes a synthetic Nikon Z pixel-shift burst and its ground truth.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/args.h"
#include "tools/burst_generator/arguments.h"
#include "tools/burst_generator/burst.h"

namespace {

// This text is printed for --help and after any argument error. The user sees shots numbered from
// 1.
constexpr const char* kUsage =
    "usage: zelvatrin-burstgen [options]\n"
    "  --width N          sensor width in pixels (even, default 640)\n"
    "  --height N         sensor height in pixels (even, default 480)\n"
    "  --shots N          burst length: 4, 8, 16 or 32 (default 4)\n"
    "  --bits N           12 or 14 bits per sample (default 14)\n"
    "  --model TEXT       camera model (default \"NIKON Z 8\")\n"
    "  --seed N           noise seed (default 1)\n"
    "  --no-noise         exact scene values, no photon or read noise\n"
    "  --lens-ca R[,B]    lateral CA: red and blue drawn larger by R and B pixels at the\n"
    "                     corners (negative: smaller); one value gives blue -R\n"
    "  --scene-image FILE a photograph (binary PPM, sRGB) as the scene's texture, scaled\n"
    "                     to cover the frame; the colour patches stay\n"
    "  --out DIR          output folder (default .)\n"
    "  --prefix TEXT      file name prefix (default DSC)\n"
    "  --first-number N   file number of shot 1 (default 1)\n"
    "  --burst-number N   first file number written in the burst record (default: the\n"
    "                     first number; another value makes frames of another burst)\n"
    "  --flicker A        light changing between shots: seeded gains 1 ± (0.5..1) × A,\n"
    "                     shot 1 at 1 (A a fraction, e.g. 0.1)\n"
    "  --gains LIST       light level of each shot, comma-separated (e.g. 1,1.03,0.97,1)\n"
    "  --object-radius R  a textured disc of radius R pixels moving between shots\n"
    "  --object-step S    how far the disc moves per shot, in pixels (default 3)\n"
    "  --noise-gain G     G times the photon and read noise, like a higher ISO (default 1)\n"
    "  --jitter PX        each shot off its pattern position by a seeded shift of up to\n"
    "                     +-PX pixels (0..2) down and right; shot 1 stays put\n"
    "  --handheld PX[,DEG] a hand's seeded shift of up to +-PX pixels (0..16) and turn of\n"
    "                     up to +-DEG degrees (0..5) about the centre; shot 1 stays put\n"
    "  --banding PCT[,P]  light in bands along the rows: gain 1 + PCT/100 sin(2 pi row / P\n"
    "                     + phase), a seeded phase per shot; P defaults to height / 8\n"
    "  The truth is that of shot 1 (its bands included); with a moving object\n"
    "  PREFIX_swept.pgm marks the area it sweeps; with jitter, a hand or banding\n"
    "  PREFIX_positions.txt gives each shot's true place and band phase.\n";

}  // namespace

int main(int argc, char** argv) {
  // Arguments arrive as UTF-8 strings; index 0, the program name, is skipped.
  const std::vector<std::string> args = zelvatrin::getUtf8Arguments(argc, argv);
  zelvatrin::burstgen::BurstOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Help prints and exits at once with 0, discarding options already parsed.
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // --no-noise is the one option that takes no value.
    if (args[i] == "--no-noise") {
      options.noise = false;
      continue;
    }
    // Every other argument takes the next one as its value. applyBurstOption returns an empty
    // string when the value is accepted, and a message otherwise. A final argument with no value
    // is reported here instead.
    const std::string error =
        i + 1 < args.size() ? zelvatrin::burstgen::applyBurstOption(options, args[i], args[i + 1])
                            : args[i] + " needs a value";
    // Usage errors exit with 2; failures while writing exit with 1.
    if (!error.empty()) {
      std::fprintf(stderr, "zelvatrin-burstgen: %s\n%s", error.c_str(), kUsage);
      return 2;
    }
    // Skips the value just consumed.
    ++i;
  }
  std::vector<std::string> written;
  // On success, written holds every path produced.
  const std::string error = zelvatrin::burstgen::writeBurst(options, &written);
  if (!error.empty()) {
    std::fprintf(stderr, "zelvatrin-burstgen: %s\n", error.c_str());
    return 1;
  }
  // Each written path goes to stdout on its own line.
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  return 0;
}
