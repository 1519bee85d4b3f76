#include "openengine/parallel/parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done = 0;
  std::size_t failedIndex = SIZE_MAX;  // lowest failing frame, so the message is stable
  std::string error;
};

FrameReadResult decodeOne(SharedState& state, std::size_t index) noexcept {
  try {
    return state.source.readFrame(state.paths[index], state.frames[index]);
  } catch (const std::bad_alloc&) {
    return {false, state.paths[index] + ": not enough memory to decode the frame"};
  } catch (...) {
    return {false, state.paths[index] + ": the frame could not be decoded"};
  }
}

void worker(SharedState& state) noexcept {
  while (!state.stop.load()) {
    const std::size_t index = state.next.fetch_add(1);
    if (index >= state.paths.size()) break;
    const FrameReadResult result = decodeOne(state, index);
    std::lock_guard lock(state.mutex);
    ++state.done;
    if (!result.ok && index < state.failedIndex) {
      state.failedIndex = index;
      state.error = result.error;
      state.stop.store(true);
    }
    state.changed.notify_all();
  }
}

}  // namespace

DecodeOutcome decodeFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           std::vector<NefFrame>& frames, unsigned threadCount,
                           const std::function<bool(std::size_t framesDone)>& poll) {
  frames.assign(paths.size(), NefFrame{});
  SharedState state{source, paths, frames};
  const std::size_t count = std::clamp<std::size_t>(threadCount, 1, std::max<std::size_t>(1, paths.size()));
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker, std::ref(state));
  } catch (const std::system_error&) {
    // The system refused more threads: carry on with those that started, or decode here.
    if (threads.empty()) worker(state);
  }

  DecodeOutcome outcome;
  for (;;) {
    std::size_t done = 0;
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait_for(lock, kWatchInterval,
                             [&] { return state.done == paths.size() || state.stop.load(); });
      done = state.done;
    }
    if (!outcome.stopped && poll(done)) {
      outcome.stopped = true;
      state.stop.store(true);
    }
    std::lock_guard lock(state.mutex);
    if (state.done == paths.size() || state.stop.load()) break;
  }
  for (auto& thread : threads) thread.join();
  outcome.error = state.error;
  outcome.ok = !outcome.stopped && state.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
