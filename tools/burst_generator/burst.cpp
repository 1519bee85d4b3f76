/*
 * Simulates a pixel-shift burst: generateFrames renders the scene once, adds lens CA, and for each
 * shot of shiftTable samples an RGGB frame at that shot's half-pixel offset under its
 * FrameEffects, with Gaussian noise seeded per shot, then encodes it with encodeNikonLossless and
 * wraps it with buildNefFile. Frames whose camera pose moved read a spline grid of prefiltered
 * pixel boxes; still frames average four half-pixel cells exactly. writeBurst writes the frames,
 * then ground truth from a freshly rendered CA-free scene, and the positions and swept-area files
 * when their options are set.
 */
#include "tools/burst_generator/burst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"
#include "tools/burst_generator/lossless_encoder.h"
#include "tools/burst_generator/nef_writer.h"
#include "tools/burst_generator/resample.h"

namespace zelvatrin::burstgen {
namespace {

// Divided by noiseGain in sampleFrameFrom, so a higher gain leaves fewer electrons per unit.
constexpr double kElectronsPerUnit14 = 2.0;  // a full well of about 30000 electrons
constexpr double kReadNoise14 = 2.5;         // read noise in 14-bit units
// Folder number passed to burstStartField for every frame.
constexpr std::uint32_t kFolder = 100;

// Box-Muller over the library's fixed mt19937_64 stream: the same numbers on every platform.
class Gaussian {
 public:
  explicit Gaussian(std::uint64_t seed) : engine_(seed) {}
  double next() {
    // Top 53 bits of each draw; the +1 keeps u1 in (0, 1] so log never sees 0, and u2 lies in [0,
    // 1). Only the cosine branch is used, so each value costs two draws.
    const double u1 = (static_cast<double>(engine_() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 engine_;
};

int cfaChannel(std::uint32_t row, std::uint32_t col) {
  // (0,0) gives 0, (0,1) and (1,0) give 1, (1,1) gives 2.
  return static_cast<int>((row & 1) + (col & 1));  // RGGB: 0 R, 1 G, 2 B
}

// A half-pixel cell as a frame sees it: the moving disc, where it lies, hides the scene.
double cellValue(const Scene& scene, std::uint32_t cellRow, std::uint32_t cellCol, int c,
                 const FrameEffects& effects) {
  if (effects.disc) {
    // Cells are half pixels, so the cell centre (cellRow + 0.5) / 2 is in scene pixels; discValue
    // gives nothing outside the disc.
    if (const auto v = discValue(*effects.disc, (cellRow + 0.5) / 2, (cellCol + 0.5) / 2, c))
      return *v;
  }
  return scene.at(cellRow, cellCol, c);
}

double cellMean(const Scene& scene, std::uint32_t cellRow, std::uint32_t cellCol, int c,
                const FrameEffects& effects = {}) {
  // Mean of the 2×2 cells from (cellRow, cellCol), the area of one sensor pixel; without a disc
  // the scene is read directly.
  if (!effects.disc) {
    return (scene.at(cellRow, cellCol, c) + scene.at(cellRow, cellCol + 1, c) +
            scene.at(cellRow + 1, cellCol, c) + scene.at(cellRow + 1, cellCol + 1, c)) /
           4.0;
  }
  return (cellValue(scene, cellRow, cellCol, c, effects) +
          cellValue(scene, cellRow, cellCol + 1, c, effects) +
          cellValue(scene, cellRow + 1, cellCol, c, effects) +
          cellValue(scene, cellRow + 1, cellCol + 1, c, effects)) /
         4.0;
}

// What each sensor pixel of a frame on the grid sees: box b spans cells b and b + 1 both
// ways, so its centre lies at scene pixel (b + 1) / 2.
CellGrid pixelBoxes(const Scene& scene, const FrameEffects& effects) {
  CellGrid boxes;
  // One fewer box than cells each way, as box b needs cell b + 1: 10 cells wide give 9 boxes. Only
  // effects.disc matters here, not the pose.
  boxes.width = scene.widthCells - 1;
  boxes.height = scene.heightCells - 1;
  boxes.rgb.resize(std::size_t{boxes.width} * boxes.height * 3);
  float* out = boxes.rgb.data();
  for (std::uint32_t row = 0; row < boxes.height; ++row)
    for (std::uint32_t col = 0; col < boxes.width; ++col)
      for (int c = 0; c < 3; ++c)
        *out++ = static_cast<float>(cellMean(scene, row, col, c, effects));
  return boxes;
}

// The box (fractional) that pixel (row, col) of a frame at `offset` sees with the camera at
// `pose`: the pixel's centre turned about the image centre, then shifted.
struct BoxSeen {
  BoxSeen(const CameraPose& pose, std::uint32_t width, std::uint32_t height, HalfPixelOffset offset)
      : pose_(pose),
        offset_(offset),
        cy_(height / 2.0),
        cx_(width / 2.0),
        sin_(std::sin(pose.degrees * 3.14159265358979323846 / 180)),
        cos_(std::cos(pose.degrees * 3.14159265358979323846 / 180)) {}
  std::pair<double, double> operator()(std::uint32_t row, std::uint32_t col) const {
    const double y = row + 0.5 - cy_, x = col + 0.5 - cx_;
    const double sceneRow = cy_ + x * sin_ + y * cos_ + pose_.row;
    const double sceneCol = cx_ + x * cos_ - y * sin_ + pose_.col;
    // Scene pixel s maps to box 2s − 1 (box b is centred at (b + 1) / 2), plus the half-pixel
    // offset; with no shift or turn, pixel (r, c) gives box (2r + offset.row, 2c + offset.col),
    // the same cell the unmoved path averages.
    return {2 * sceneRow + offset_.row - 1, 2 * sceneCol + offset_.col - 1};
  }

 private:
  CameraPose pose_;
  HalfPixelOffset offset_;
  double cy_, cx_, sin_, cos_;
};

// sampleFrame with the boxes a moved camera reads already prefiltered (they change with the
// moving disc only, so a burst without one prefilters them once).
std::vector<std::uint16_t> sampleFrameFrom(const Scene& scene, const SensorModel& sensor,
                                           std::uint32_t width, std::uint32_t height,
                                           HalfPixelOffset offset, bool noise, std::uint64_t seed,
                                           const FrameEffects& effects, const SplineGrid& boxes) {
  Gaussian gaussian(seed);
  // Converts between this frame's units and 14-bit units for the noise terms: 12-bit values are a
  // quarter of 14-bit ones.
  const double unit = sensor.bitsPerSample == 12 ? 0.25 : 1.0;
  const double maxValue = (1u << sensor.bitsPerSample) - 1;
  const BoxSeen boxSeen(effects.pose, width, height, offset);
  std::vector<std::uint16_t> samples(std::size_t{width} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Banding depends on the row only, so it is evaluated once per row.
    const double bandGain = effects.banding.gainAt(row);
    for (std::uint32_t col = 0; col < width; ++col) {
      const int c = cfaChannel(row, col);
      double signal = 0;
      if (effects.pose.moved()) {
        const auto [boxRow, boxCol] = boxSeen(row, col);
        signal = splineAt(boxes, c, boxRow, boxCol);
      } else {
        const auto cellRow =
            static_cast<std::uint32_t>(2 * row + static_cast<std::uint32_t>(offset.row));
        const auto cellCol =
            static_cast<std::uint32_t>(2 * col + static_cast<std::uint32_t>(offset.col));
        signal = cellMean(scene, cellRow, cellCol, c, effects);
      }
      // scale holds full scale over white balance per channel; gain is the shot's flicker level.
      signal = signal * sensor.scale[c] * effects.gain * bandGain;
      if (noise) {
        // Fewer electrons per unit, amplified more: photon noise and read noise both grow.
        const double electronsPerUnit = kElectronsPerUnit14 / sensor.noiseGain;
        // Worked: 14 bits, noise gain 1, signal 1000 give 2000 electrons, a photon noise of about
        // 44.7 electrons or 22.4 units; read noise adds 2.5 units times the noise gain. With noise
        // on, two normals are drawn per pixel in row-major order, so a seed fixes the noise.
        const double electrons = signal * electronsPerUnit / unit;
        signal += gaussian.next() * std::sqrt(std::max(electrons, 0.0)) * unit / electronsPerUnit;
        signal += gaussian.next() * kReadNoise14 * unit * sensor.noiseGain;
      }
      // Black is added after the noise, then the value is rounded and clamped to 0 .. 2^bits − 1.
      const double value = std::clamp(std::round(sensor.black + signal), 0.0, maxValue);
      samples[std::size_t{row} * width + col] = static_cast<std::uint16_t>(value);
    }
  }
  return samples;
}

std::string frameName(const BurstOptions& options, std::uint32_t number) {
  char digits[16];
  // Only the last four digits are kept: number 10000 is named _0000, and firstNumber plus the shot
  // can pass 9999.
  std::snprintf(digits, sizeof digits, "%04u", number % 10000);
  return options.prefix + "_" + digits + ".NEF";
}

bool writeBytes(const std::string& utf8Path, const void* data, std::size_t size) {
  std::ofstream out(pathFromUtf8(utf8Path), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // False when the file could not be opened or any write failed, since the stream's error state
  // persists to flush.
  return static_cast<bool>(out.flush());
}

bool writePpm(const std::string& utf8Path, const std::vector<std::uint16_t>& rgb,
              std::uint32_t width, std::uint32_t height, std::uint32_t maxValue) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                     std::to_string(maxValue) + "\n";
  // Two bytes per value, high byte first, as PPM needs when maxValue exceeds 255.
  for (std::uint16_t v : rgb) {
    data.push_back(static_cast<char>(v >> 8));
    data.push_back(static_cast<char>(v & 0xFF));
  }
  return writeBytes(utf8Path, data.data(), data.size());
}

// The swept area as a PGM: 255 where the moving object passed.
bool writeSweptArea(const std::string& utf8Path, const std::vector<std::uint8_t>& mask,
                    std::uint32_t width, std::uint32_t height) {
  std::string data = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (std::uint8_t v : mask) data.push_back(static_cast<char>(v != 0 ? 255 : 0));
  return writeBytes(utf8Path, data.data(), data.size());
}

}  // namespace

std::string describePositions(const BurstOptions& options) {
  std::string text =
      "# shot, then where its pixel (y, x) from the image centre sees the scene: at\n"
      "# centre + turn(y, x) + (row, col), in sensor pixels (the pattern position plus the\n"
      "# camera's jitter or hand), turn rotating by degrees from right towards down;\n"
      "# then the phase (radians) of the row bands, gain 1 + amplitude sin(2 pi row / period\n"
      "# + phase)\n"
      "# shot row col degrees band_amplitude band_period band_phase\n";
  const std::vector<HalfPixelOffset> table = shiftTable(options.shots);
  for (std::size_t shot = 0; shot < table.size(); ++shot) {
    const FrameEffects effects = frameEffects(options, shot);
    char line[200];
    std::snprintf(line, sizeof line, "%zu %.6f %.6f %.6f %.4f %.3f %.6f\n", shot + 1,
                  table[shot].row / 2.0 + effects.pose.row,
                  table[shot].col / 2.0 + effects.pose.col, effects.pose.degrees,
                  effects.banding.amplitude, effects.banding.periodRows, effects.banding.phase);
    text += line;
  }
  return text;
}

SensorModel sensorModel(const BurstOptions& options) {
  SensorModel sensor;
  sensor.bitsPerSample = options.bitsPerSample;
  const double unit = options.bitsPerSample == 12 ? 0.25 : 1.0;
  // 1008 in 14-bit units, 252 in 12-bit.
  sensor.black = static_cast<std::uint16_t>(1008 * unit);
  // Scene white (1.0) reaches 90% of the range in green; red and blue are weaker by the
  // white balance multipliers the maker note states.
  const double fullScale = 0.9 * (16383 - 1008) * unit;
  // For 14 bits fullScale is 0.9 × 15375 = 13837.5: green 13837.5, red 6918.75, blue 9225.
  sensor.scale[0] = fullScale / 2.0;
  sensor.scale[1] = fullScale;
  sensor.scale[2] = fullScale / 1.5;
  sensor.noiseGain = options.noiseGain;
  return sensor;
}

std::vector<std::uint16_t> sampleFrame(const Scene& scene, const SensorModel& sensor,
                                       std::uint32_t width, std::uint32_t height,
                                       HalfPixelOffset offset, bool noise, std::uint64_t seed,
                                       const FrameEffects& effects) {
  // A camera off the grid reads the pixel-sized boxes between the grid's cells.
  const SplineGrid boxes =
      effects.pose.moved() ? makeSplineGrid(pixelBoxes(scene, effects)) : SplineGrid{};
  return sampleFrameFrom(scene, sensor, width, height, offset, noise, seed, effects, boxes);
}

Scene burstScene(const BurstOptions& options) {
  // Rendered without lens CA; generateFrames adds CA to its own copy.
  return renderScene(options.width, options.height, kMaxOffsetHalfPixels + 2,
                     options.scenePhoto.get());
}

std::vector<GeneratedFrame> generateFrames(const BurstOptions& options) {
  Scene scene = burstScene(options);
  if (options.lensCa.any()) applyLensCa(scene, options.width, options.height, options.lensCa);
  const SensorModel sensor = sensorModel(options);
  const std::vector<HalfPixelOffset> table = shiftTable(options.shots);
  const std::uint32_t burstNumber =
      options.burstNumber != 0 ? options.burstNumber : options.firstNumber;
  std::vector<GeneratedFrame> frames;
  SplineGrid stillBoxes;  // the boxes without a moving disc, the same for every moved frame
  for (std::size_t shot = 0; shot < table.size(); ++shot) {
    GeneratedFrame frame;
    frame.fileName = frameName(options, options.firstNumber + static_cast<std::uint32_t>(shot));
    const FrameEffects effects = frameEffects(options, shot);
    // A distinct noise stream per shot; the product wraps modulo 2^64.
    const std::uint64_t seed = options.seed * 1000003 + shot;
    // Without a disc the boxes do not depend on the pose, so they are built on the first moved
    // shot and reused; frames with a disc rebuild them in sampleFrame as the disc moves.
    if (effects.pose.moved() && !effects.disc) {
      if (stillBoxes.cells.rgb.empty()) stillBoxes = makeSplineGrid(pixelBoxes(scene, effects));
      frame.samples = sampleFrameFrom(scene, sensor, options.width, options.height, table[shot],
                                      options.noise, seed, effects, stillBoxes);
    } else {
      frame.samples = sampleFrame(scene, sensor, options.width, options.height, table[shot],
                                  options.noise, seed, effects);
    }
    NefFileSpec fileSpec;
    fileSpec.model = options.model;
    fileSpec.width = options.width;
    fileSpec.height = options.height;
    fileSpec.bitsPerSample = options.bitsPerSample;
    fileSpec.burstStart = burstStartField(kFolder, burstNumber);
    // Shot numbers are 1-based.
    fileSpec.shotNumber = static_cast<std::uint32_t>(shot + 1);
    fileSpec.nefCompression = options.nefCompression;
    const std::vector<std::uint8_t> strip =
        encodeNikonLossless(frame.samples, options.width, options.height, options.bitsPerSample);
    frame.fileBytes = buildNefFile(fileSpec, strip);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<std::uint16_t> groundTruth(const Scene& scene, const SensorModel& sensor,
                                       std::uint32_t width, std::uint32_t height, bool doubled,
                                       const FrameEffects& effects) {
  const std::uint32_t w = doubled ? 2 * width : width;
  const std::uint32_t h = doubled ? 2 * height : height;
  std::vector<std::uint16_t> rgb(std::size_t{w} * h * 3);
  std::size_t at = 0;
  for (std::uint32_t row = 0; row < h; ++row) {
    // In the doubled truth each output row is half a sensor row, so banding is read at row / 2.
    const double sensorRow = doubled ? row / 2.0 : row;
    for (std::uint32_t col = 0; col < w; ++col) {
      for (int c = 0; c < 3; ++c) {
        // Doubled reads the pixel box at every half-pixel cell; single reads every second cell,
        // from offset (0, 0). No black, noise or pose enter.
        const double v = doubled ? cellMean(scene, row, col, c, effects)
                                 : cellMean(scene, 2 * row, 2 * col, c, effects);
        rgb[at++] = static_cast<std::uint16_t>(
            std::lround(v * sensor.scale[c] * effects.gain * effects.banding.gainAt(sensorRow)));
      }
    }
  }
  return rgb;
}

std::string writeBurst(const BurstOptions& options, std::vector<std::string>* writtenPaths) {
  if (std::error_code e = createDirectoryChain(pathFromUtf8(options.outputFolder))) {
    return "cannot create " + options.outputFolder + ": " + errorDescription(e);
  }
  const std::string folder = options.outputFolder + "/";
  std::vector<std::string> paths;
  // All frames are generated in memory first; the first failed write returns its reason and leaves
  // writtenPaths untouched.
  for (const GeneratedFrame& frame : generateFrames(options)) {
    paths.push_back(folder + frame.fileName);
    if (!writeBytes(paths.back(), frame.fileBytes.data(), frame.fileBytes.size())) {
      return "cannot write " + paths.back();
    }
  }
  // Rendered again, without lens CA, so the truth stays CA-free.
  const Scene scene = burstScene(options);
  const SensorModel sensor = sensorModel(options);
  // Range above black: 16383 − 1008 = 15375 for 14 bits.
  const std::uint32_t maxValue = (1u << options.bitsPerSample) - 1u - sensor.black;
  for (bool doubled : {false, true}) {
    // The 2× truth is written only for 16 and 32 shots.
    if (doubled && options.shots < 16) continue;
    paths.push_back(folder + options.prefix + (doubled ? "_truth_2x.ppm" : "_truth.ppm"));
    const std::uint32_t f = doubled ? 2 : 1;
    if (!writePpm(paths.back(),
                  groundTruth(scene, sensor, options.width, options.height, doubled,
                              frameEffects(options, 0)),
                  options.width * f, options.height * f, maxValue)) {
      return "cannot write " + paths.back();
    }
  }
  // Flicker alone writes no positions file.
  if (options.jitterPixels > 0 || options.handheldPixels > 0 || options.handheldDegrees > 0 ||
      options.bandingPercent > 0) {
    paths.push_back(folder + options.prefix + "_positions.txt");
    const std::string text = describePositions(options);
    if (!writeBytes(paths.back(), text.data(), text.size())) return "cannot write " + paths.back();
  }
  if (options.objectRadius > 0) {
    paths.push_back(folder + options.prefix + "_swept.pgm");
    if (!writeSweptArea(paths.back(), sweptArea(options), options.width, options.height)) {
      return "cannot write " + paths.back();
    }
  }
  // Set only after every file was written.
  if (writtenPaths != nullptr) *writtenPaths = std::move(paths);
  return {};
}

}  // namespace zelvatrin::burstgen
