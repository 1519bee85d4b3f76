// zelvatrin-burstgen: writes a synthetic Nikon Z pixel-shift burst and its ground truth.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/args.h"
#include "tools/burst_generator/burst.h"

namespace {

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
    "  The truth is that of shot 1; with a moving object PREFIX_swept.pgm marks the area\n"
    "  it sweeps.\n";

bool parseNumber(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(text);
  return true;
}

// A plain decimal such as 0.03 or 12; false for anything else.
bool parseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && value <= 1e6;
}

// The effect options, which take decimals; false when `name` is not one of them or bad.
bool applyEffectOption(zelvatrin::burstgen::BurstOptions& o, const std::string& name,
                       const std::string& value) {
  if (name == "--gains") {
    o.frameGains.clear();
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      double gain = 0;
      if (!parseDecimal(value.substr(start, comma - start), gain) || gain <= 0 || gain > 4)
        return false;
      o.frameGains.push_back(gain);
      start = comma + 1;
    }
    return true;
  }
  double number = 0;
  if (!parseDecimal(value, number)) return false;
  if (name == "--flicker")
    o.flickerAmplitude = number;
  else if (name == "--object-radius")
    o.objectRadius = number;
  else if (name == "--object-step")
    o.objectStep = number;
  else if (name == "--noise-gain")
    o.noiseGain = number;
  else
    return false;
  return o.flickerAmplitude < 0.9 && o.noiseGain > 0 && o.noiseGain <= 256;
}

// "R" or "R,B" in pixels, each within +-50.
bool parseLensCa(const std::string& text, zelvatrin::burstgen::LensCa& ca) {
  char* end = nullptr;
  ca.redCornerPixels = std::strtod(text.c_str(), &end);
  ca.blueCornerPixels = -ca.redCornerPixels;
  if (end == text.c_str()) return false;
  if (*end == ',') {
    const char* blue = end + 1;
    ca.blueCornerPixels = std::strtod(blue, &end);
    if (end == blue) return false;
  }
  return *end == '\0' && std::abs(ca.redCornerPixels) <= 50 && std::abs(ca.blueCornerPixels) <= 50;
}

bool valid(const zelvatrin::burstgen::BurstOptions& o) {
  const bool shots = o.shots == 4 || o.shots == 8 || o.shots == 16 || o.shots == 32;
  const bool sizes = o.width >= 8 && o.height >= 8 && o.width % 2 == 0 && o.height % 2 == 0 &&
                     o.width <= 16384 && o.height <= 16384;
  const bool numbers = o.firstNumber >= 1 && o.firstNumber <= 9999 && o.burstNumber <= 9999;
  return shots && sizes && numbers && (o.bitsPerSample == 12 || o.bitsPerSample == 14);
}

// Applies one "--name value" pair; false when the name or value is not valid.
bool applyOption(zelvatrin::burstgen::BurstOptions& o, const std::string& name,
                 const std::string& value) {
  if (name == "--model" || name == "--out" || name == "--prefix") {
    std::string& text = name == "--model" ? o.model : name == "--out" ? o.outputFolder : o.prefix;
    text = value;
    return !value.empty();
  }
  if (name == "--gains" || name == "--flicker" || name == "--noise-gain" ||
      name.rfind("--object-", 0) == 0)
    return applyEffectOption(o, name, value);
  if (name == "--lens-ca") return parseLensCa(value, o.lensCa);
  if (name == "--scene-image") {
    std::string error;
    auto photo = zelvatrin::burstgen::readScenePhoto(value, error);
    if (!photo)
      std::fprintf(stderr, "zelvatrin-burstgen: %s\n", error.c_str());
    else
      o.scenePhoto = std::make_shared<const zelvatrin::burstgen::ScenePhoto>(std::move(*photo));
    return o.scenePhoto != nullptr;
  }
  unsigned long long n = 0;
  if (!parseNumber(value, n) || n > 1000000000ull) return false;
  const auto n32 = static_cast<std::uint32_t>(n);
  if (name == "--seed")
    o.seed = n;
  else if (name == "--width")
    o.width = n32;
  else if (name == "--height")
    o.height = n32;
  else if (name == "--shots")
    o.shots = static_cast<int>(n32);
  else if (name == "--bits")
    o.bitsPerSample = n32;
  else if (name == "--first-number")
    o.firstNumber = n32;
  else if (name == "--burst-number")
    o.burstNumber = n32;
  else
    return false;
  return valid(o);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = zelvatrin::getUtf8Arguments(argc, argv);
  zelvatrin::burstgen::BurstOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--no-noise") {
      options.noise = false;
      continue;
    }
    if (i + 1 >= args.size() || !applyOption(options, args[i], args[i + 1])) {
      std::fprintf(stderr, "zelvatrin-burstgen: bad option %s\n%s", args[i].c_str(), kUsage);
      return 2;
    }
    ++i;
  }
  std::vector<std::string> written;
  const std::string error = zelvatrin::burstgen::writeBurst(options, &written);
  if (!error.empty()) {
    std::fprintf(stderr, "zelvatrin-burstgen: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  return 0;
}
