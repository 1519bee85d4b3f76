#include "openengine/parallel/frame_stream.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "openengine/parallel/ordered_stream.h"

namespace zelvatrin::openengine {
namespace {

// Sample buffers of consumed frames, handed to the next decodes: a fresh frame-sized
// buffer costs the system a page fault per page, a used one nothing.
class SpareBuffers {
 public:
  explicit SpareBuffers(std::size_t most) { buffers_.reserve(most); }
  void give(std::vector<std::uint16_t>&& samples) {
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(samples));
  }
  void take(std::vector<std::uint16_t>& samples) {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return;
    samples = std::move(buffers_.back());
    buffers_.pop_back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint16_t>> buffers_;
};

}  // namespace

DecodeOutcome streamFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           WorkerPool& pool, const StreamSettings& settings,
                           const std::function<bool(std::size_t, NefFrame&)>& consume,
                           const std::function<bool()>& poll,
                           const std::function<void()>& meanwhile) {
  const std::size_t live = std::max<std::size_t>(1, settings.maxFrames);
  // Frame k lives in slot k % live: no more than `live` are alive at once.
  std::vector<std::unique_ptr<NefFrame>> slots(live);
  SpareBuffers spare(live);  // never more buffers than frames alive
  FrameFailures failures;
  // Frames come in their order, whichever finishes first: consumers measure the others
  // against frame 0 and compare each frame with those summed before it, and the same input
  // must give the same output on every run.
  OrderedStream stream(
      pool, {paths.size(), live, live}, [&](std::size_t index, const std::atomic<bool>& abandoned) {
        auto frame = std::make_unique<NefFrame>();
        spare.take(frame->cfa.samples);
        FrameReadResult result =
            source.readFrame(paths[index], *frame, DecodeWatch{&abandoned, settings.rowsDecoded});
        if (!result.ok) {
          if (!abandoned.load()) failures.record(index, std::move(result.error));
          return false;
        }
        slots[index % live] = std::move(frame);
        return true;
      });
  if (meanwhile) meanwhile();
  DecodeOutcome outcome;
  std::size_t consumed = 0;
  while (consumed < paths.size()) {
    const auto wait = stream.await(consumed, OrderedStream::kWatchInterval, poll);
    if (wait == OrderedStream::Wait::kStopped) outcome.stopped = true;
    if (wait != OrderedStream::Wait::kReady) break;
    auto frame = std::move(slots[consumed % live]);
    const bool goOn = consume(consumed, *frame) && !poll();
    spare.give(std::move(frame->cfa.samples));
    frame.reset();
    stream.release(consumed++);
    if (!goOn) {
      outcome.stopped = true;
      break;
    }
  }
  // A stop or a failure leaves no use for frames in progress: end their decodes now.
  if (consumed < paths.size()) stream.abandon();
  stream.finish();
  outcome.error = failures.error();
  outcome.ok = !outcome.stopped && outcome.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
