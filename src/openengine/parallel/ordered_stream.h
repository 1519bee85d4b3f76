#pragma once
// Items made in parallel on a worker pool and taken by one consumer in their order: the
// frame stream's frames, the tile encoder's tiles. Items start in their order and no more
// than the lookahead are started and not yet released, the one being consumed included:
// that bound is what keeps the frames of a long burst within memory.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {

class OrderedStream {
 public:
  /// What the stream makes and how many at once.
  struct Shape {
    std::size_t count = 0;      // items 0 .. count - 1
    std::size_t lookahead = 1;  // items started and not yet released, at most
    std::size_t makers = 1;     // items made at the same time, at most (and no more than workers)
  };

  /// Makes item `index`; `abandoned` turns true once the item is no longer wanted. False
  /// halts the stream (the item is not made); so does an exception, thrown again by finish().
  using Maker = std::function<bool(std::size_t index, const std::atomic<bool>& abandoned)>;

  /// Starts making items on `pool`'s workers.
  OrderedStream(WorkerPool& pool, const Shape& shape, Maker make);
  /// Abandons the stream and waits for the items being made.
  ~OrderedStream();
  OrderedStream(const OrderedStream&) = delete;
  OrderedStream& operator=(const OrderedStream&) = delete;

  /// How a wait ended.
  enum class Wait { kReady, kHalted, kStopped };

  /// How often a waiting consumer looks up from its wait: often enough for a cancel to be
  /// answered at once, seldom enough to cost nothing.
  static constexpr std::chrono::milliseconds kWatchInterval{50};

  /// Waits until item `index`, the next in order, is made; `idle()` runs after every
  /// `interval` spent waiting, and true from it ends the wait with kStopped. kHalted: the
  /// stream was halted (or a maker threw) before the item was made. With no worker to make
  /// it (none started, or this thread is one of the pool's), the item is made here.
  Wait await(std::size_t index, std::chrono::milliseconds interval,
             const std::function<bool()>& idle);

  /// The consumer is done with item `index`: its place in the lookahead goes to the next.
  void release(std::size_t index);

  /// No item starts after this; items being made run on. Any thread may call it.
  void halt();
  /// Halts, and abandoned() turns true so that items being made can end early.
  void abandon();
  /// Halts, waits for the items being made and throws the first exception a maker threw.
  void finish();

 private:
  struct State;
  void topUp();

  WorkerPool& pool_;
  std::shared_ptr<State> state_;
};

}  // namespace zelvatrin::openengine
