#pragma once
// Decodes a job's frames on several threads. One frame's compressed stream is strictly
// sequential, so the work is divided by frame; the calling thread only watches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "openengine/common/frame_source.h"

namespace zelvatrin::openengine {

/// How decoding ended.
struct DecodeOutcome {
  bool ok = false;
  bool stopped = false;  // the poll asked to stop
  std::string error;     // the failing frame's reader message
};

/// Decodes `paths` into `frames` (resized to match) with up to `threadCount` threads (0:
/// one per core). A reader's exception on a worker is thrown again here once all stopped.
/// `poll(rowsDecoded)` runs on the calling thread at least every 50 ms with the rows
/// decoded so far over all frames; returning true stops the decoding, frames in progress
/// included, within a row.
DecodeOutcome decodeFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           std::vector<NefFrame>& frames, unsigned threadCount,
                           const std::function<bool(std::uint64_t rowsDecoded)>& poll);

}  // namespace zelvatrin::openengine
