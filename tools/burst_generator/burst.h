#pragma once
// The burst generator's core: renders the scene, samples it through an RGGB filter at
// each frame's offset with photon and read noise, and writes the NEF frames and the
// ground truth. Tests and benchmarks call it in-process; zelvatrin-burstgen wraps it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/burst_generator/effects.h"
#include "tools/burst_generator/lens_ca.h"
#include "tools/burst_generator/scene.h"
#include "tools/burst_generator/shift_table.h"

namespace zelvatrin::burstgen {

/// What to generate.
struct BurstOptions {
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  int shots = 4;                     // 4, 8, 16 or 32
  std::uint32_t bitsPerSample = 14;  // 12 or 14
  std::string model = "NIKON Z 8";
  std::uint64_t seed = 1;
  bool noise = true;               // photon and read noise; off gives exact scene values
  double noiseGain = 1;            // like raising the ISO: n times the noise (n² the variance)
  std::string outputFolder = ".";  // UTF-8
  std::string prefix = "DSC";
  std::uint32_t firstNumber = 1;     // file number of shot 1 (names PREFIX_NNNN.NEF)
  std::uint32_t burstNumber = 0;     // first file number in the burst record; 0 = firstNumber
  std::uint16_t nefCompression = 3;  // what record 0x0051 claims (13/14 for refusal tests)
  // Flicker: per-shot light levels (shot 0 should stay 1: it is the reference), or else a
  // seeded pattern of gains 1 ± (0.5..1) × amplitude with shot 0 at 1.
  std::vector<double> frameGains;
  double flickerAmplitude = 0;
  // A textured disc of this radius (pixels; 0 = none) moving objectStep pixels per shot
  // along a seeded straight path.
  double objectRadius = 0;
  double objectStep = 3;
  // The camera off its pattern position by a seeded shift of up to ± jitterPixels (row and
  // column) per shot, and a hand's seeded shift of up to ± handheldPixels and turn of up to
  // ± handheldDegrees about the image centre; shot 1 stays put. Frames that moved are
  // resampled from the scene band-limited; without movement they sample it exactly.
  double jitterPixels = 0;
  double handheldPixels = 0;
  double handheldDegrees = 0;
  // Bands along the rows: gain 1 ± bandingPercent % with a seeded phase per shot and a
  // period of bandingPeriodRows rows (0: defaultBandingPeriod).
  double bandingPercent = 0;
  double bandingPeriodRows = 0;
  LensCa lensCa;  // lateral CA in the frames; the truth stays CA-free
  // A photograph as the scene's texture (the colour patches stay); none: the drawn scene.
  std::shared_ptr<const ScenePhoto> scenePhoto;
};

/// The CA-free scene of `options` (the drawn one, or its photograph), with the margin the
/// frames' offsets need.
Scene burstScene(const BurstOptions& options);

/// Sensor response: raw value = black + scene value × scale[channel] (+ noise).
struct SensorModel {
  std::uint32_t bitsPerSample = 14;
  std::uint16_t black = 1008;   // in the image's own units
  double scale[3] = {0, 0, 0};  // R, G, B: full scale over the white balance
  double noiseGain = 1;         // BurstOptions::noiseGain
};

/// The sensor model of `options` (black 1008 in 14-bit units, white balance R 2, B 1.5).
SensorModel sensorModel(const BurstOptions& options);

/// The raw CFA samples of one frame whose pixel (0, 0) sees scene cell `offset`.
std::vector<std::uint16_t> sampleFrame(const Scene& scene, const SensorModel& sensor,
                                       std::uint32_t width, std::uint32_t height,
                                       HalfPixelOffset offset, bool noise, std::uint64_t seed,
                                       const FrameEffects& effects = {});

/// One generated frame in memory: its file name, raw samples and complete file bytes.
struct GeneratedFrame {
  std::string fileName;
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> fileBytes;
};

/// Generates all frames of the burst in memory, in shot order.
std::vector<GeneratedFrame> generateFrames(const BurstOptions& options);

/// Noiseless ground truth, black subtracted, three 16-bit values per pixel: what a whole
/// sensor pixel sees at each pixel (`doubled` false) or at each half-pixel position
/// (`doubled` true, twice the size), from offset (0, 0), under `effects` (pass
/// frameEffects(options, 0) for the truth of the reference frame of a burst with effects).
std::vector<std::uint16_t> groundTruth(const Scene& scene, const SensorModel& sensor,
                                       std::uint32_t width, std::uint32_t height, bool doubled,
                                       const FrameEffects& effects = {});

/// The true place of every shot as text, one line per shot after a commented header:
/// "shot row col degrees band_amplitude band_period band_phase", row and col the scene
/// offset in sensor pixels (pattern position plus jitter and hand).
std::string describePositions(const BurstOptions& options);

/// Writes the frames and the ground truth (PREFIX_truth.ppm of the first shot; for 16 and 32
/// shots also PREFIX_truth_2x.ppm; with a moving object PREFIX_swept.pgm, the area it
/// sweeps; with jitter, a hand or banding PREFIX_positions.txt, describePositions) into
/// the output folder; "" on success, else the reason.
std::string writeBurst(const BurstOptions& options, std::vector<std::string>* writtenPaths);

}  // namespace zelvatrin::burstgen
