#include "openengine/merge/light/real_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "openengine/common/stage_times.h"
#include "platform/text.h"

namespace zelvatrin::openengine {

RealSceneFindings examineRealScene(std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                                   std::uint32_t clipLevel, WorkerPool& pool) {
  RealSceneFindings findings;
  StageTimer light("light gains");
  findings.gains = measureFrameGains(frames, plan, clipLevel);
  applyFrameGains(findings.gains, frames);
  light.stop();
  const StageTimer motion("motion");
  findings.motion = detectMotion(frames, plan, clipLevel, pool);
  return findings;
}

std::string describeFindings(const RealSceneFindings& findings) {
  std::string text;
  if (gainsAreNotable(findings.gains)) {
    text = "the light changed between frames; evened out against the first (";
    text += describeGains(findings.gains);
    text += ")";
  }
  if (!findings.motion.weight.empty()) {
    char share[32];
    std::snprintf(share, sizeof share, "%.2f", findings.motion.share * 100);
    if (!text.empty()) text += "; ";
    text += "motion in ";
    text += share;
    text += " % of the picture, taken from the first frame there";
  }
  return text;
}

bool debugMotionMaskWanted() {
  const char* value = std::getenv(kDebugMotionMaskVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void writeDebugMotionMask(const MotionMask& mask, const std::string& outputPath) {
  if (!debugMotionMaskWanted()) return;
  const auto pgm = motionMaskPgm(mask);
  std::ofstream(pathFromUtf8(outputPath + ".motion.pgm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pgm.data()), static_cast<std::streamsize>(pgm.size()));
}

}  // namespace zelvatrin::openengine
