#pragma once
// One set of worker threads per engine call, started once and handed down to every stage
// that works in parallel: the decoders, the frame stream, the tile encoders, the motion
// search and the finishing passes. Work comes in two shapes: the row loop below, and the
// ordered stream (ordered_stream.h).
//
// A task may use the pool again (a stream item whose work runs a row loop): a thread that
// waits on the pool never waits for work that is only queued. The row loop's caller takes
// unclaimed shares itself, and a stream's consumer on one of the pool's workers makes the
// item it awaits when no one has started it; so every wait is for work already running.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "openengine/parallel/thread_group.h"

namespace zelvatrin::openengine {

class WorkerPool {
 public:
  /// Starts one thread running `work`; false when the system would not start one.
  using ThreadStarter = bool (*)(ThreadGroup& threads, std::function<void()> work);

  /// Starts `threadCount` workers (0: one per processor this process may use); those the
  /// system refuses are left out, down to none, when callers do all the work themselves.
  /// `start` is for tests that play a system refusing threads.
  explicit WorkerPool(unsigned threadCount, ThreadStarter start = startThread);
  /// Ends the workers once the queued tasks have run.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The threads asked for: a row loop's shares.
  unsigned threadCount() const { return threadCount_; }
  /// The workers running: fewer than asked when the system refused some.
  unsigned workerCount() const { return static_cast<unsigned>(threads_.size()); }
  /// True on one of this pool's workers.
  bool onWorker() const;

  /// Runs `work(first, last)` over rows [0, rows) in threadCount() equal shares, on the
  /// workers and this thread; the first exception of any share is thrown here once every
  /// claimed share has ended.
  template <typename Work>
  void forRowShares(std::uint32_t rows, const Work& work) {
    const unsigned shares = threadCount_;
    runShares(shares, [&](unsigned share) {
      const auto first = static_cast<std::uint32_t>(std::uint64_t{rows} * share / shares);
      const auto last = static_cast<std::uint32_t>(std::uint64_t{rows} * (share + 1) / shares);
      work(first, last);
    });
  }

  /// Queues `task` (which must not throw) for a worker; false when it could not be queued
  /// (no workers, or no memory for the queue), and the caller does the work itself.
  bool post(std::function<void()> task) noexcept;

  /// The system's way of starting a thread.
  static bool startThread(ThreadGroup& threads, std::function<void()> work);

 private:
  void runShares(unsigned shares, const std::function<void(unsigned share)>& work);
  void workerLoop();

  unsigned threadCount_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  ThreadGroup threads_;  // last: its threads end before the queue they read goes
};

}  // namespace zelvatrin::openengine
