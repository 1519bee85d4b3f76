#pragma once
// Test bursts held in memory: a known scene sampled through the RGGB filter at each
// frame's shift, served to the engine by path through a FrameSource.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "openengine/common/frame_source.h"

namespace zelvatrin::openengine::testing {

/// The scene's value of `channel` (0 R, 1 G, 2 B) at scene point (row, col), black
/// excluded, in 14-bit units below the white level.
std::uint16_t sceneValue(int channel, std::int64_t row, std::int64_t col);

/// What to build.
struct SyntheticBurstOptions {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  int shots = 4;
  std::uint16_t black = 1008;
  std::string model = "NIKON Z 8";
  std::uint32_t burstStart = 0x03200ce2;  // slot, folder and first number, as a camera writes
  bool burstRecord = true;
  std::string folder = "/burst";  // paths are "<folder>/DSC_000N.NEF"
};

/// A burst in memory; `paths[i]` names frame i (shot i + 1).
struct SyntheticBurst {
  std::vector<std::string> paths;
  std::map<std::string, NefFrame> frames;
};

/// Builds the burst with the shift table's offsets.
SyntheticBurst makeSyntheticBurst(const SyntheticBurstOptions& options);

/// Serves the frames of a burst; an unknown path is a read error. `decodeDelay` makes each
/// readFrame take that long, row by row as a large frame would, heeding the watch.
class MemoryFrameSource final : public FrameSource {
 public:
  explicit MemoryFrameSource(const SyntheticBurst& burst,
                             std::chrono::milliseconds decodeDelay = std::chrono::milliseconds{0});
  FrameReadResult readMetadata(const std::string& utf8Path, NefFrame& frame) const override;
  FrameReadResult readFrame(const std::string& utf8Path, NefFrame& frame,
                            const DecodeWatch& watch) const override;

 private:
  const SyntheticBurst& burst_;
  std::chrono::milliseconds decodeDelay_;
};

}  // namespace zelvatrin::openengine::testing
