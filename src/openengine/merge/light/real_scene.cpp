/*
 * Prepares a placed burst for averaging. Rows that show light bands are first evened against the
 * first frame, then per-channel frame gains are measured on those evened images and set on the
 * frames, and motion is found last with the gains in place. describeFindings turns the findings
 * into one log line. The debug helpers write the motion mask as a PGM only when an environment
 * variable asks for it.
 */
#include "openengine/merge/light/real_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "openengine/common/stage_times.h"
#include "openengine/merge/light/row_gains.h"
#include "platform/text.h"

namespace zelvatrin::openengine {

namespace {

// Evens out each frame's rows against the first frame's where bands stand out; the
// spreads evened out, per frame. Frames are measured side by side: each reads the first
// frame and changes only itself.
std::vector<double> evenRows(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                             std::uint32_t clipLevel, const std::vector<CfaImage*>& images,
                             WorkerPool& pool) {
  std::vector<double> spreads(frames.size(), 0.0);
  // With no writable images (the default empty list), or a count that doesn't match the frames,
  // rows are left alone and every spread stays 0.
  if (!plan.ok || images.size() != frames.size() || frames.size() < 2) return spreads;
  pool.forRowShares(
      static_cast<std::uint32_t>(frames.size() - 1), [&](std::uint32_t first, std::uint32_t last) {
        // Share indexes are offset by one, so frame 0 is never changed and every worker only reads
        // it; each later frame's image and spread are written by one worker alone.
        for (std::size_t f = first + 1; f <= last; ++f) {
          // Only a frame's own image is changed, so the placed frame reads the evened samples.
          if (images[f] != frames[f].image) continue;
          const RowGains rows = measureRowGains(frames[0], frames[f], plan.geometry, clipLevel);
          if (rows.factor.empty()) continue;
          applyRowGains(rows, *images[f], frames[f].black, clipLevel);
          spreads[f] = rows.spread;
        }
      });
  return spreads;
}

}  // namespace

RealSceneFindings examineRealScene(std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                                   std::uint32_t clipLevel, WorkerPool& pool,
                                   const std::vector<CfaImage*>& images) {
  RealSceneFindings findings;
  StageTimer light("light gains");
  // Rows are evened before the frame gains are measured, and gains are set before motion is
  // detected, so each step sees the result of the one before.
  findings.rowSpreads = evenRows(frames, plan, clipLevel, images, pool);
  findings.gains = measureFrameGains(frames, plan, clipLevel);
  applyFrameGains(findings.gains, frames);
  light.stop();
  const StageTimer motion("motion");
  findings.motion = detectMotion(frames, plan, clipLevel, pool);
  return findings;
}

std::string describeFindings(const RealSceneFindings& findings) {
  std::string text;
  // Each part is added only when there is something to tell, joined by "; ", so an even, still
  // burst gives an empty string.
  if (gainsAreNotable(findings.gains)) {
    text = "the light changed between frames; evened out against the first (";
    text += describeGains(findings.gains);
    text += ")";
  }
  if (const std::string rows = describeRowGains(findings.rowSpreads); !rows.empty()) {
    if (!text.empty()) text += "; ";
    text +=
        "light in bands along the rows; evened out row by row against the first (row gains "
        "spread: ";
    text += rows;
    text += ")";
  }
  if (!findings.motion.weight.empty()) {
    char share[32];
    // The share is a fraction: 0.0123 prints as 1.23.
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
  // Only exactly "1" counts; values such as "0", "true" or an empty string do not.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void writeDebugMotionMask(const MotionMask& mask, const std::string& outputPath) {
  // Checked here as well, so callers may call this without checking first.
  if (!debugMotionMaskWanted()) return;
  const auto pgm = motionMaskPgm(mask);
  std::ofstream(pathFromUtf8(outputPath + ".motion.pgm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pgm.data()), static_cast<std::streamsize>(pgm.size()));
}

}  // namespace zelvatrin::openengine
