#pragma once
// Decodes frames on a worker pool and hands them to the calling thread one at a time, in
// their order, with at most `maxFrames` decoded or decoding frames alive at once (the one
// being consumed included): that bound is what keeps a 32-frame merge in memory.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "openengine/common/frame_source.h"
#include "openengine/parallel/decode_outcome.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {

/// What the stream needs beside the frames and the pool: the memory bound.
struct StreamSettings {
  std::size_t maxFrames = 3;
  std::atomic<std::uint64_t>* rowsDecoded = nullptr;  // advanced as rows are decoded
};

/// Decodes `paths` on `pool`'s workers (with none, on this thread) and calls
/// `consume(index, frame)` on the calling thread for each frame as it arrives (false
/// stops); `poll()` runs at least every 50 ms while waiting (true stops). A reader's
/// exception on a worker is thrown again here once every decode has stopped.
/// `meanwhile()` runs on the calling thread once the first decodes have started: work that
/// needs no frame (the first touch of a large output buffer) then keeps a core busy that
/// would otherwise wait for the first frame.
DecodeOutcome streamFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           WorkerPool& pool, const StreamSettings& settings,
                           const std::function<bool(std::size_t, NefFrame&)>& consume,
                           const std::function<bool()>& poll,
                           const std::function<void()>& meanwhile = {});

}  // namespace zelvatrin::openengine
