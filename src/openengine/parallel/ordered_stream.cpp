#include "openengine/parallel/ordered_stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvatrin::openengine {

// Shared with the maker tasks posted to the pool, which may run after the stream has ended:
// those find it halted and never call `make`.
struct OrderedStream::State {
  State(const Shape& s, Maker m) : shape(s), make(std::move(m)), made(s.count, 0) {}

  bool canStart() const {
    return !halted && next < shape.count && next - released < shape.lookahead;
  }

  // Makes the next item; `lock` is held on entry and exit, released meanwhile.
  void makeNext(std::unique_lock<std::mutex>& lock) noexcept {
    const std::size_t index = next++;
    ++making;
    lock.unlock();
    bool ok = false;
    try {
      ok = make(index, abandoned);
    } catch (...) {
      failure.keepCurrent();
    }
    lock.lock();
    --making;
    if (ok)
      made[index] = 1;
    else
      halted = true;
    changed.notify_all();
  }

  // A maker task: items while any may start.
  static void runMaker(const std::shared_ptr<State>& state) noexcept {
    std::unique_lock lock(state->mutex);
    while (state->canStart()) state->makeNext(lock);
    --state->makers;
  }

  const Shape shape;
  const Maker make;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> made;
  std::size_t next = 0;      // the next item to start
  std::size_t released = 0;  // items the consumer is done with
  std::size_t making = 0;    // items being made
  std::size_t makers = 0;    // maker tasks queued or running
  bool halted = false;
  std::atomic<bool> abandoned{false};
  WorkerFailure failure;
};

// Queues maker tasks until there are as many as items that may start, within the limits;
// called with the stream's lock held (the pool's lock is only ever taken inside it).
void OrderedStream::topUp() {
  auto& s = *state_;
  if (!s.canStart()) return;
  const std::size_t limit = std::min<std::size_t>(s.shape.makers, pool_.workerCount());
  const std::size_t startable = std::min(s.shape.count, s.released + s.shape.lookahead) - s.next;
  while (s.makers < std::min(limit, startable + s.making)) {
    if (!pool_.post([state = state_] { State::runMaker(state); })) break;
    ++s.makers;
  }
}

OrderedStream::OrderedStream(WorkerPool& pool, const Shape& shape, Maker make)
    : pool_(pool), state_(std::make_shared<State>(shape, std::move(make))) {
  std::lock_guard lock(state_->mutex);
  topUp();
}

OrderedStream::~OrderedStream() {
  abandon();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->making == 0; });
}

OrderedStream::Wait OrderedStream::await(std::size_t index, std::chrono::milliseconds interval,
                                         const std::function<bool()>& idle) {
  auto& s = *state_;
  // A worker waiting here may be the one the item waits for: it makes the item itself.
  const bool makeHere = pool_.workerCount() == 0 || pool_.onWorker();
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.made[index] != 0) return Wait::kReady;
    if (s.halted) return Wait::kHalted;
    if (index == s.next && (makeHere || s.makers == 0) && s.canStart()) {
      s.makeNext(lock);
      continue;
    }
    if (s.changed.wait_for(lock, interval, [&] { return s.made[index] != 0 || s.halted; }))
      continue;
    lock.unlock();
    const bool stop = idle && idle();
    lock.lock();
    if (stop) return Wait::kStopped;
  }
}

void OrderedStream::release(std::size_t index) {
  std::lock_guard lock(state_->mutex);
  state_->released = std::max(state_->released, index + 1);
  topUp();
}

void OrderedStream::halt() {
  std::lock_guard lock(state_->mutex);
  state_->halted = true;
  state_->changed.notify_all();
}

void OrderedStream::abandon() {
  state_->abandoned.store(true);
  halt();
}

void OrderedStream::finish() {
  halt();
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->making == 0; });
  }
  state_->failure.rethrow();
}

}  // namespace zelvatrin::openengine
