#pragma once
// Checks that the frames handed to the engine are one burst: the camera's burst record
// (maker note 0x0056) names the burst's first file and each frame's shot number.

#include <string>
#include <vector>

#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// One frame's burst record with the file it came from.
struct BurstEntry {
  std::string path;
  BurstRecord record;
};

/// "" when every frame has the first frame's raw image size, bit depth and compression;
/// otherwise one line naming the first frame that differs and how. Frames of one burst
/// never differ in these, and a merge of frames that do would be striped or garbled.
std::string checkSameImageKind(const std::vector<std::string>& paths,
                               const std::vector<NefFrame>& frames);

/// "" when the frames form one burst without repeated or missing shots; otherwise one
/// line naming the frames at fault. Frames without a record are not checked.
std::string checkBurst(const std::vector<BurstEntry>& frames);

}  // namespace zelvatrin::openengine
