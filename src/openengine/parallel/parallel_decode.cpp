#include "openengine/parallel/parallel_decode.h"

#include <atomic>
#include <chrono>

#include "openengine/parallel/ordered_stream.h"

namespace zelvatrin::openengine {

DecodeOutcome decodeFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           std::vector<NefFrame>& frames, WorkerPool& pool,
                           const std::function<bool(std::uint64_t rowsDecoded)>& poll) {
  frames.assign(paths.size(), NefFrame{});
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> rows{0};
  FrameFailures failures;
  // Every frame at once; the first failure stops the others within a row.
  OrderedStream stream(pool, {paths.size(), paths.size(), paths.size()},
                       [&](std::size_t index, const std::atomic<bool>&) {
                         FrameReadResult result = source.readFrame(paths[index], frames[index],
                                                                   DecodeWatch{&stop, &rows});
                         if (result.ok) return true;
                         // Once a stop was asked (a cancel, or another frame's failure), frames cut
                         // short by it are not failures of their own.
                         if (!stop.load()) failures.record(index, std::move(result.error));
                         stop.store(true);
                         return false;
                       });
  DecodeOutcome outcome;
  const auto watch = [&] { return poll(rows.load()); };
  std::size_t decoded = 0;
  while (decoded < paths.size()) {
    const auto wait = stream.await(decoded, OrderedStream::kWatchInterval, watch);
    if (wait == OrderedStream::Wait::kStopped) outcome.stopped = true;
    if (wait != OrderedStream::Wait::kReady) break;
    ++decoded;
    if (watch()) {
      outcome.stopped = true;
      break;
    }
  }
  if (decoded < paths.size()) {
    stop.store(true);  // frames in progress end within a row
    stream.abandon();
  }
  stream.finish();
  outcome.error = failures.error();
  outcome.ok = !outcome.stopped && outcome.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
