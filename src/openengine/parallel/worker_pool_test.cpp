// The engine's one worker pool: row loops and ordered streams on it, with workers the system
// refused, with failing work, and with work that uses the pool again.
#include "openengine/parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "openengine/parallel/frame_stream.h"
#include "openengine/parallel/ordered_stream.h"
#include "openengine/parallel/parallel_decode.h"

namespace zelvatrin::openengine {
namespace {

using namespace std::chrono_literals;

// Systems that start no thread, or only the first.
bool refuseEvery(ThreadGroup&, std::function<void()>) { return false; }
bool startOnlyOne(ThreadGroup& threads, std::function<void()> work) {
  return threads.size() == 0 && threads.start(std::move(work));
}

struct PoolCase {
  const char* name;
  unsigned threads;
  WorkerPool::ThreadStarter start;
  unsigned workers;  // expected to run
};
const PoolCase kPools[] = {
    {"four workers", 4, WorkerPool::startThread, 4},
    {"one of three started", 3, startOnlyOne, 1},
    {"every thread refused", 3, refuseEvery, 0},
};

// Every row once, in threadCount() shares, however many workers the system gave.
TEST(WorkerPool, RowLoopCoversEveryRowOnceWithRefusedThreads) {
  for (const auto& c : kPools) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(c.threads, c.start);
    EXPECT_EQ(pool.workerCount(), c.workers);
    EXPECT_EQ(pool.threadCount(), c.threads);
    std::vector<std::atomic<int>> seen(1001);
    std::atomic<int> shares{0};
    pool.forRowShares(1001, [&](std::uint32_t first, std::uint32_t last) {
      ++shares;
      for (std::uint32_t y = first; y < last; ++y) ++seen[y];
    });
    EXPECT_EQ(shares.load(), static_cast<int>(c.threads));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& n) { return n == 1; }));
  }
}

// Items arrive in their order whichever finishes first, and no more than the lookahead are
// started and not yet released.
TEST(WorkerPool, OrderedStreamDeliversInOrderWithinItsLookahead) {
  for (const auto& c : kPools) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(c.threads, c.start);
    constexpr std::size_t kItems = 12, kLookahead = 3;
    std::atomic<int> alive{0}, most{0};
    std::vector<std::size_t> values(kItems), order;
    OrderedStream stream(pool, {kItems, kLookahead, 4},
                         [&](std::size_t index, const std::atomic<bool>&) {
                           const int now = ++alive;
                           int seen = most.load();
                           while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                           std::this_thread::sleep_for(index % 3 == 0 ? 20ms : 1ms);
                           values[index] = index * 10;
                           return true;
                         });
    for (std::size_t i = 0; i < kItems; ++i) {
      ASSERT_EQ(stream.await(i, 50ms, {}), OrderedStream::Wait::kReady);
      order.push_back(values[i] / 10);
      --alive;
      stream.release(i);
    }
    stream.finish();
    for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(order[i], i);
    EXPECT_LE(most.load(), static_cast<int>(kLookahead));
  }
}

// The first exception of any share or item comes back to the caller once the work has
// stopped; a stream halts at it.
TEST(WorkerPool, FirstExceptionComesBackToTheCaller) {
  for (const auto& c : kPools) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(c.threads, c.start);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.forRowShares(300,
                                   [&](std::uint32_t first, std::uint32_t) {
                                     ++ran;
                                     if (first > 0) throw std::runtime_error("share");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), static_cast<int>(c.threads));  // the other shares still ran

    OrderedStream stream(pool, {10, 10, 4}, [](std::size_t index, const std::atomic<bool>&) {
      if (index == 4) throw std::length_error("item");
      return true;
    });
    std::size_t ready = 0;
    while (ready < 10 && stream.await(ready, 50ms, {}) == OrderedStream::Wait::kReady)
      stream.release(ready++);
    EXPECT_LE(ready, 4u);
    EXPECT_THROW(stream.finish(), std::length_error);
  }
}

// Work on the pool may use the pool again: stream items that run row loops, row shares that
// run streams, all on fewer workers than the waits would need if they only waited.
TEST(WorkerPool, WorkOnThePoolMayUseItAgain) {
  for (const auto& c : kPools) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(c.threads == 4 ? 2 : c.threads, c.start);
    const auto rowSum = [&](std::uint32_t rows) {
      std::atomic<std::uint64_t> sum{0};
      pool.forRowShares(rows, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) sum += y;
      });
      return sum.load();
    };
    const auto streamSum = [&](std::size_t items) {
      std::vector<std::uint64_t> values(items);
      OrderedStream stream(pool, {items, 2, 2}, [&](std::size_t i, const std::atomic<bool>&) {
        values[i] = rowSum(static_cast<std::uint32_t>(i + 1) * 10);
        return true;
      });
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < items; ++i) {
        if (stream.await(i, 50ms, {}) != OrderedStream::Wait::kReady) return std::uint64_t{0};
        sum += values[i];
        stream.release(i);
      }
      stream.finish();
      return sum;
    };
    std::uint64_t expected = 0;
    for (std::uint64_t i = 1; i <= 6; ++i) expected += (i * 10) * (i * 10 - 1) / 2;
    EXPECT_EQ(streamSum(6), expected);
    std::atomic<std::uint64_t> nested{0};
    pool.forRowShares(8, [&](std::uint32_t first, std::uint32_t last) {
      for (std::uint32_t y = first; y < last; ++y) nested += streamSum(6);
    });
    EXPECT_EQ(nested.load(), 8 * expected);
  }
}

// A thread counts itself the first time it runs a share (this one perhaps in an earlier test).
std::atomic<int> threadsThatRanShares{0};
struct CountedThread {
  CountedThread() { ++threadsThatRanShares; }
};
thread_local CountedThread countedThread;

// Row loops run on the pool's threads: a hundred calls start no thread of their own.
TEST(WorkerPool, RowLoopsStartNoThreads) {
  WorkerPool pool(3);
  threadsThatRanShares = 0;
  for (int call = 0; call < 100; ++call)
    pool.forRowShares(64, [](std::uint32_t, std::uint32_t) { (void)&countedThread; });
  EXPECT_LE(threadsThatRanShares.load(), static_cast<int>(pool.workerCount()) + 1);
}

// Frames that decode instantly, or fail for one path.
class QuickSource final : public FrameSource {
 public:
  FrameReadResult readMetadata(const std::string&, NefFrame&) const override { return {true, {}}; }
  FrameReadResult readFrame(const std::string& path, NefFrame& frame,
                            const DecodeWatch&) const override {
    if (path == "bad") return {false, "bad: damaged"};
    frame.cfa.width = frame.cfa.height = 2;
    frame.cfa.samples.assign(4, static_cast<std::uint16_t>(path.size()));
    return {true, {}};
  }
};

// Without a single worker the frames are decoded on the calling thread, both ways.
TEST(WorkerPool, FramesDecodeWithEveryThreadRefused) {
  WorkerPool pool(2, refuseEvery);
  const QuickSource source;
  const std::vector<std::string> paths{"a", "bb", "ccc", "dddd"};
  std::vector<NefFrame> frames;
  EXPECT_TRUE(decodeFrames(source, paths, frames, pool, [](std::uint64_t) { return false; }).ok);
  EXPECT_EQ(frames[3].cfa.samples[0], 4);
  std::vector<std::size_t> order;
  const auto streamed = streamFrames(
      source, paths, pool, {2, nullptr},
      [&](std::size_t index, NefFrame&) { return order.push_back(index), true; },
      [] { return false; });
  EXPECT_TRUE(streamed.ok);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
  const auto failed = streamFrames(
      source, {"a", "bad", "c"}, pool, {2, nullptr}, [](std::size_t, NefFrame&) { return true; },
      [] { return false; });
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "bad: damaged");
}

}  // namespace
}  // namespace zelvatrin::openengine
