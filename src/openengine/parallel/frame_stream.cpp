#include "openengine/parallel/frame_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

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
  std::size_t next = 0;       // next frame to start
  std::size_t alive = 0;      // frames decoding, waiting or being consumed
  std::deque<Decoded> ready;
  bool stop = false;
  std::string error;
  std::size_t failedIndex = SIZE_MAX;
};

FrameReadResult decodeOne(StreamState& state, std::size_t index, NefFrame& frame) noexcept {
  try {
    return state.source.readFrame(state.paths[index], frame);
  } catch (const std::bad_alloc&) {
    return {false, state.paths[index] + ": not enough memory to decode the frame"};
  } catch (...) {
    return {false, state.paths[index] + ": the frame could not be decoded"};
  }
}

void worker(StreamState& state) noexcept {
  for (;;) {
    std::size_t index = 0;
    {
      // A frame starts only while fewer than maxFrames are alive.
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return state.stop || state.next >= state.paths.size() || state.alive < state.maxFrames; });
      if (state.stop || state.next >= state.paths.size()) return;
      index = state.next++;
      ++state.alive;
    }
    std::unique_ptr<NefFrame> frame;
    FrameReadResult result{false, state.paths[index] + ": not enough memory to decode the frame"};
    try {
      frame = std::make_unique<NefFrame>();
      result = decodeOne(state, index, *frame);
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard lock(state.mutex);
    if (result.ok) {
      state.ready.push_back({index, std::move(frame)});
    } else {
      --state.alive;
      if (index < state.failedIndex) state.failedIndex = index, state.error = result.error;
      state.stop = true;
    }
    state.changed.notify_all();
  }
}

}  // namespace

StreamOutcome streamFrames(const FrameSource& source, const std::vector<std::string>& paths,
                           const StreamSettings& settings,
                           const std::function<bool(std::size_t, NefFrame&)>& consume,
                           const std::function<bool()>& poll) {
  StreamState state(source, paths, std::max<std::size_t>(1, settings.maxFrames));
  std::vector<std::thread> threads;
  const unsigned count = std::clamp<unsigned>(settings.threads, 1, static_cast<unsigned>(std::max<std::size_t>(1, paths.size())));
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker, std::ref(state));
  StreamOutcome outcome;
  for (std::size_t consumed = 0; consumed < paths.size();) {
    Decoded item{0, nullptr};
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait_for(lock, kWatchInterval, [&] { return !state.ready.empty() || state.stop; });
      if (state.stop && state.ready.empty() && !state.error.empty()) break;
      if (state.ready.empty()) {
        lock.unlock();
        if (poll()) {
          outcome.stopped = true;
          break;
        }
        continue;
      }
      item = std::move(state.ready.front());
      state.ready.pop_front();
    }
    const bool goOn = consume(item.index, *item.frame) && !poll();
    item.frame.reset();
    ++consumed;
    {
      std::lock_guard lock(state.mutex);
      --state.alive;
      state.changed.notify_all();
    }
    if (!goOn) {
      outcome.stopped = true;
      break;
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.stop = true;
    state.changed.notify_all();
  }
  for (auto& thread : threads) thread.join();
  outcome.error = state.error;
  outcome.ok = !outcome.stopped && state.error.empty();
  return outcome;
}

}  // namespace zelvatrin::openengine
