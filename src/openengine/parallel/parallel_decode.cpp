#include "openengine/parallel/parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "openengine/parallel/thread_group.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::chrono::milliseconds kWatchInterval{50};

struct SharedState {
  SharedState(const FrameSource& s, const std::vector<std::string>& p, std::vector<NefFrame>& f)
      : source(s), paths(p), frames(f) {}

  const FrameSource& source;
  const std::vector<std::string>& paths;
  std::vector<NefFrame>& frames;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> rows{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done = 0;
  std::size_t failedIndex = SIZE_MAX;  // lowest failing frame, so the message is stable
  std::string error;
};

// Runs on a worker: a reader's exception (memory for a frame, mostly) is kept for the
// calling thread, and every decoder stops.
void worker(SharedState& state, WorkerFailure& failure) {
  try {
    while (!state.stop.load()) {
      const std::size_t index = state.next.fetch_add(1);
      if (index >= state.paths.size()) break;
      FrameReadResult result = state.source.readFrame(state.paths[index], state.frames[index],
                                                      DecodeWatch{&state.stop, &state.rows});
      std::lock_guard lock(state.mutex);
      ++state.done;
      // Once a stop was asked (a cancel, or another frame's failure), frames cut short by it
      // are not failures of their own.
      if (!result.ok && !state.stop.load() && index < state.failedIndex) {
        state.failedIndex = index;
        state.error = std::move(result.error);
        state.stop.store(true);
      }
      state.changed.notify_all();
    }
  } catch (...) {
    failure.keepCurrent();
    state.stop.store(true);
    std::lock_guard lock(state.mutex);
    state.changed.notify_all();
  }
}

}  // namespace

DecodeOutcome decodeFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           std::vector<NefFrame>& frames, unsigned threadCount,
                           const std::function<bool(std::uint64_t rowsDecoded)>& poll) {
  frames.assign(paths.size(), NefFrame{});
  SharedState state{source, paths, frames};
  WorkerFailure failure;
  DecodeOutcome outcome;
  {
    ThreadGroup threads;
    const std::size_t count = std::clamp<std::size_t>(effectiveThreadCount(threadCount), 1,
                                                      std::max<std::size_t>(1, paths.size()));
    // The system may refuse threads: carry on with those that started, or decode here.
    for (std::size_t i = 0; i < count; ++i)
      if (!threads.start([&] { worker(state, failure); })) break;
    if (threads.size() == 0) worker(state, failure);
    try {
      for (;;) {
        {
          std::unique_lock lock(state.mutex);
          state.changed.wait_for(lock, kWatchInterval,
                                 [&] { return state.done == paths.size() || state.stop.load(); });
        }
        if (!outcome.stopped && !failure.failed() && poll(state.rows.load())) {
          outcome.stopped = true;
          state.stop.store(true);
        }
        std::lock_guard lock(state.mutex);
        if (state.done == paths.size() || state.stop.load()) break;
      }
    } catch (...) {
      state.stop.store(true);  // the workers end within a row before they are joined
      throw;
    }
  }
  failure.rethrow();
  outcome.error = state.error;
  outcome.ok = !outcome.stopped && state.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
