#pragma once
// What a real burst needs before its frames are averaged: light levels evened out
// between frames, and the parts of the scene that moved found so that the reference
// frame fills them instead.

#include <cstdint>
#include <string>
#include <vector>

#include "openengine/merge/light/frame_gains.h"
#include "openengine/merge/motion/motion_mask.h"

namespace zelvatrin::openengine {

/// The frames' gains (already set on the placed frames), the motion mask, and per frame
/// the spread of the row gains it was evened out by (0: its rows were left as they were).
struct RealSceneFindings {
  FrameGains gains;
  MotionMask motion;
  std::vector<double> rowSpreads;
};

/// Evens out light in bands along the rows of the frames `images` holds (the placed
/// frames' own images, writable; none: not looked for), measures and applies the frames'
/// gains, then finds the motion on `pool`.
RealSceneFindings examineRealScene(std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                                   std::uint32_t clipLevel, WorkerPool& pool,
                                   const std::vector<CfaImage*>& images = {});

/// The log line's text for `findings`, or "" when the burst was even and still.
std::string describeFindings(const RealSceneFindings& findings);

/// The environment variable that asks for the motion mask as a PGM beside the output.
inline constexpr const char* kDebugMotionMaskVariable = "ZELVATRIN_DEBUG_MOTION_MASK";

/// True when that variable is set to "1".
bool debugMotionMaskWanted();

/// When that variable asks for it, writes `mask` as a PGM to `outputPath` + ".motion.pgm".
void writeDebugMotionMask(const MotionMask& mask, const std::string& outputPath);

}  // namespace zelvatrin::openengine
