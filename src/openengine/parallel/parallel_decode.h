#pragma once
// Decodes a job's frames on a worker pool. One frame's compressed stream is strictly
// sequential, so the work is divided by frame; the calling thread only watches.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "openengine/common/frame_source.h"
#include "openengine/parallel/decode_outcome.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {

/// Decodes `paths` into `frames` (resized to match), as many at once as `pool` has workers
/// (with none, on this thread). A reader's exception on a worker is thrown again here once
/// all stopped. `poll(rowsDecoded)` runs on the calling thread at least every 50 ms with
/// the rows decoded so far over all frames; returning true stops the decoding, frames in
/// progress included, within a row.
DecodeOutcome decodeFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           std::vector<NefFrame>& frames, WorkerPool& pool,
                           const std::function<bool(std::uint64_t rowsDecoded)>& poll);

}  // namespace zelvatrin::openengine
