#include "openengine/parallel/frame_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>

#include "openengine/parallel/thread_group.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::chrono::milliseconds kWatchInterval{50};

struct Decoded {
  std::size_t index;
  std::unique_ptr<NefFrame> frame;
};

struct StreamState {
  StreamState(const FrameSource& s, const std::vector<std::string>& p, std::size_t m)
      : source(s), paths(p), maxFrames(m) {}
  const FrameSource& source;
  const std::vector<std::string>& paths;
  std::size_t maxFrames;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // next frame to start
  std::size_t alive = 0;  // frames decoding, waiting or being consumed
  std::deque<Decoded> ready;
  // Sample buffers of consumed frames, handed to the next decodes: a fresh frame-sized
  // buffer costs the system a page fault per page, a used one nothing.
  std::vector<std::vector<std::uint16_t>> spare;
  bool stop = false;
  std::atomic<bool> abandon{false};  // frames still decoding are no longer wanted
  std::atomic<std::uint64_t>* rowsDecoded = nullptr;
  std::string error;
  std::size_t failedIndex = SIZE_MAX;
};

// Runs on a worker: a reader's exception (memory for a frame, mostly) is kept for the
// calling thread, and the stream stops.
void worker(StreamState& state, WorkerFailure& failure) {
  try {
    for (;;) {
      std::size_t index = 0;
      auto frame = std::make_unique<NefFrame>();
      {
        // A frame starts only while fewer than maxFrames are alive.
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] {
          return state.stop || state.next >= state.paths.size() || state.alive < state.maxFrames;
        });
        if (state.stop || state.next >= state.paths.size()) return;
        index = state.next++;
        ++state.alive;
        if (!state.spare.empty()) {
          frame->cfa.samples = std::move(state.spare.back());
          state.spare.pop_back();
        }
      }
      FrameReadResult result = state.source.readFrame(
          state.paths[index], *frame, DecodeWatch{&state.abandon, state.rowsDecoded});
      std::lock_guard lock(state.mutex);
      if (result.ok) {
        state.ready.push_back({index, std::move(frame)});
      } else {
        --state.alive;
        if (!state.abandon.load() && index < state.failedIndex) {
          state.failedIndex = index, state.error = std::move(result.error);
        }
        state.stop = true;
      }
      state.changed.notify_all();
    }
  } catch (...) {
    failure.keepCurrent();
    state.abandon.store(true);
    std::lock_guard lock(state.mutex);
    state.stop = true;
    state.changed.notify_all();
  }
}

// Ends the stream on every way out, an exception of the consumer included: frames in
// progress are abandoned when the stream did not end well, and every worker is joined.
struct StreamShutdown {
  StreamState& state;
  ThreadGroup& threads;
  bool abandon = true;
  ~StreamShutdown() {
    {
      std::lock_guard lock(state.mutex);
      state.stop = true;
      if (abandon) state.abandon.store(true);
      state.changed.notify_all();
    }
    threads.joinAll();
  }
};

}  // namespace

StreamOutcome streamFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           const StreamSettings& settings,
                           const std::function<bool(std::size_t, NefFrame&)>& consume,
                           const std::function<bool()>& poll) {
  StreamState state(source, paths, std::max<std::size_t>(1, settings.maxFrames));
  state.rowsDecoded = settings.rowsDecoded;
  state.spare.reserve(state.maxFrames);  // never more buffers than frames alive
  WorkerFailure failure;
  ThreadGroup threads;
  StreamOutcome outcome;
  {
    StreamShutdown shutdown{state, threads};
    const unsigned count =
        std::clamp<unsigned>(effectiveThreadCount(settings.threads), 1,
                             static_cast<unsigned>(std::max<std::size_t>(1, paths.size())));
    for (unsigned t = 0; t < count; ++t)
      if (!threads.start([&] { worker(state, failure); })) break;
    // Without a single decoder the stream cannot run: the system's refusal is the error.
    if (threads.size() == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "cannot start a decoding thread");
    for (std::size_t consumed = 0; consumed < paths.size();) {
      Decoded item{0, nullptr};
      {
        std::unique_lock lock(state.mutex);
        // Frames come in their order, whichever finishes first: consumers measure the
        // others against frame 0 and compare each frame with those summed before it, and
        // the same input must give the same output on every run. Frames start in order
        // too, so the one awaited is always decoding or ready.
        const auto deliverable = [&] {
          return std::find_if(state.ready.begin(), state.ready.end(),
                              [&](const Decoded& d) { return d.index == consumed; });
        };
        state.changed.wait_for(lock, kWatchInterval,
                               [&] { return deliverable() != state.ready.end() || state.stop; });
        const auto next = deliverable();
        if (state.stop && next == state.ready.end() && (!state.error.empty() || failure.failed()))
          break;
        if (next == state.ready.end()) {
          lock.unlock();
          if (poll()) {
            outcome.stopped = true;
            break;
          }
          continue;
        }
        item = std::move(*next);
        state.ready.erase(next);
      }
      const bool goOn = consume(item.index, *item.frame) && !poll();
      ++consumed;
      {
        std::lock_guard lock(state.mutex);
        state.spare.push_back(std::move(item.frame->cfa.samples));
        item.frame.reset();
        --state.alive;
        state.changed.notify_all();
      }
      if (!goOn) {
        outcome.stopped = true;
        break;
      }
    }
    // A stop or a failure leaves no use for frames in progress: end their decodes now.
    std::lock_guard lock(state.mutex);
    shutdown.abandon = outcome.stopped || !state.error.empty() || failure.failed();
  }
  failure.rethrow();
  outcome.error = state.error;
  outcome.ok = !outcome.stopped && state.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
