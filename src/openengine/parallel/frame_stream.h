#pragma once
// Decodes frames on worker threads and hands them to the calling thread one at a time,
// in their order, with at most `maxFrames` decoded or decoding frames alive at once (the
// one being consumed included): that bound is what keeps a 32-frame merge in memory.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "openengine/common/frame_source.h"

namespace zelvatrin::openengine {

/// How streaming ended.
struct StreamOutcome {
  bool ok = false;
  bool stopped = false;  // the consumer or the poll asked to stop
  std::string error;     // the failing frame's reader message
};

/// What the stream needs: the frames, the threads and the memory bound.
struct StreamSettings {
  unsigned threads = 2;  // 0: one per core
  std::size_t maxFrames = 3;
  std::atomic<std::uint64_t>* rowsDecoded = nullptr;  // advanced as rows are decoded
};

/// Decodes `paths` and calls `consume(index, frame)` on the calling thread for each frame
/// as it arrives (false stops); `poll()` runs at least every 50 ms while waiting (true stops).
/// A reader's exception on a worker is thrown again here once every worker has stopped.
StreamOutcome streamFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           const StreamSettings& settings,
                           const std::function<bool(std::size_t, NefFrame&)>& consume,
                           const std::function<bool()>& poll);

}  // namespace zelvatrin::openengine
