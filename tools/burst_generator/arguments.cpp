/*
 * Maps one "--name value" pair onto BurstOptions: text options are stored as given, the decimal
 * effect options go through applyEffectOption, camera and banding options through
 * applyMotionOption with their own messages, "--lens-ca" and "--scene-image" have their own
 * parsers, and every other name must be a plain integer up to 10^9, checked with the rest of the
 * options by valid. A value is written into the options before it is checked, so a refused one
 * stays there; "" means accepted.
 */
#include "tools/burst_generator/arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace zelvatrin::burstgen {
namespace {

// Limits of the camera's movement: the scene has a few cells of margin and its edges
// repeat beyond them, so a larger shift or turn would fill frame edges with smears.
constexpr double kMaxJitter = 2;
constexpr double kMaxHandShift = 16;
constexpr double kMaxHandTurn = 5;

// Digits only: no sign, space or empty text, so stoull sees only a plain unsigned number.
bool parseNumber(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(text);
  return true;
}

// A plain decimal such as 0.03 or 12; false for anything else.
bool parseDecimal(const std::string& text, double& value) {
  // Digits and dots only, so no sign or exponent; "1.2.3" or "." fail because strtod stops before
  // the end.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && value <= 1e6;
}

// The effect options, which take decimals; false when `name` is not one of them or bad.
bool applyEffectOption(BurstOptions& o, const std::string& name, const std::string& value) {
  if (name == "--gains") {
    o.frameGains.clear();
    std::size_t start = 0;
    // The <= also visits an empty last part, so "1,0.8," fails; "1,0.8" splits at position 1 into
    // "1" and "0.8" and ends with start 6, past size 5.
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
  // Checked on the whole options after any of the four: flicker below 0.9 and noise gain in (0,
  // 256], so "--noise-gain 0" fails here; radius and step only need to pass parseDecimal.
  return o.flickerAmplitude < 0.9 && o.noiseGain > 0 && o.noiseGain <= 256;
}

// "R" or "R,B" in pixels, each within +-50.
bool parseLensCa(const std::string& text, LensCa& ca) {
  // strtod accepts signs here, unlike parseDecimal; a single value R gives blue -R, so "1.5" means
  // R 1.5 and B -1.5, while "1,2" means R 1 and B 2.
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

// Checks every numeric field at once, so each numeric option must leave the whole set valid; a
// burst number of 0 passes and stands for the first number.
bool valid(const BurstOptions& o) {
  const bool shots = o.shots == 4 || o.shots == 8 || o.shots == 16 || o.shots == 32;
  const bool sizes = o.width >= 8 && o.height >= 8 && o.width % 2 == 0 && o.height % 2 == 0 &&
                     o.width <= 16384 && o.height <= 16384;
  const bool numbers = o.firstNumber >= 1 && o.firstNumber <= 9999 && o.burstNumber <= 9999;
  return shots && sizes && numbers && (o.bitsPerSample == 12 || o.bitsPerSample == 14);
}

// "A" or "A,B", each a plain decimal; B stays as it is without a comma.
bool parsePair(const std::string& text, double& a, double& b) {
  const std::size_t comma = text.find(',');
  if (!parseDecimal(text.substr(0, comma), a)) return false;
  // Without a comma b keeps its earlier value, so "--handheld 4" keeps whatever turn was set
  // before.
  return comma == std::string::npos || parseDecimal(text.substr(comma + 1), b);
}

// The camera and banding options; "" when done, else the reason.
std::string applyMotionOption(BurstOptions& o, const std::string& name, const std::string& value) {
  if (name == "--jitter") {
    if (!parseDecimal(value, o.jitterPixels) || o.jitterPixels > kMaxJitter)
      return "--jitter takes a shift in pixels from 0 to 2";
    return {};
  }
  if (name == "--handheld") {
    if (!parsePair(value, o.handheldPixels, o.handheldDegrees) ||
        o.handheldPixels > kMaxHandShift || o.handheldDegrees > kMaxHandTurn)
      return "--handheld takes PX[,DEG]: a shift from 0 to 16 pixels, a turn from 0 to 5 degrees";
    return {};
  }
  // Only "--banding" reaches here; the period limit applies only when a period is given, else the
  // period keeps its earlier value.
  if (!parsePair(value, o.bandingPercent, o.bandingPeriodRows) || o.bandingPercent > 50 ||
      (value.find(',') != std::string::npos && o.bandingPeriodRows < 2))
    return "--banding takes PCT[,PERIOD]: 0 to 50 percent, a period of at least 2 rows";
  return {};
}

}  // namespace

std::string applyBurstOption(BurstOptions& o, const std::string& name, const std::string& value) {
  if (name == "--model" || name == "--out" || name == "--prefix") {
    std::string& text = name == "--model" ? o.model : name == "--out" ? o.outputFolder : o.prefix;
    text = value;
    return value.empty() ? name + " takes a text" : "";
  }
  // Any name starting "--object-" goes to applyEffectOption, so an unknown one is reported as a
  // bad value rather than an unknown option.
  if (name == "--gains" || name == "--flicker" || name == "--noise-gain" ||
      name.rfind("--object-", 0) == 0)
    return applyEffectOption(o, name, value) ? "" : "bad value " + value + " for " + name;
  if (name == "--jitter" || name == "--handheld" || name == "--banding")
    return applyMotionOption(o, name, value);
  if (name == "--lens-ca")
    return parseLensCa(value, o.lensCa) ? "" : "--lens-ca takes R[,B] pixels within +-50";
  if (name == "--scene-image") {
    std::string error;
    auto photo = readScenePhoto(value, error);
    if (!photo) return error;
    // Held as a shared_ptr to const, so copies of the options share one photo.
    o.scenePhoto = std::make_shared<const ScenePhoto>(std::move(*photo));
    return {};
  }
  unsigned long long n = 0;
  // The limit keeps n within 32 bits, so n32 loses nothing; the seed takes n itself.
  if (!parseNumber(value, n) || n > 1000000000ull) return "bad value " + value + " for " + name;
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
    return "unknown option " + name;
  return valid(o) ? "" : "bad value " + value + " for " + name;
}

}  // namespace zelvatrin::burstgen
