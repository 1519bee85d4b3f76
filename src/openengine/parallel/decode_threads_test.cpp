// Thread count 0 means a decoder per processor this process may use, for the 4- and 8-shot path
// (every frame at once) and for the 16- and 32-shot stream (as many as its live frames allow).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "openengine/parallel/frame_stream.h"
#include "openengine/parallel/parallel_decode.h"
#include "openengine/parallel/thread_group.h"
#include "openengine/parallel/worker_pool.h"
#include "platform/cpu_affinity.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/run_program.h"

namespace zelvatrin::openengine {
namespace {

// A source whose frames take a while, counting how many are read at the same time.
class ConcurrencyCountingSource final : public FrameSource {
 public:
  FrameReadResult readMetadata(const std::string&, NefFrame&) const override { return {true, {}}; }
  FrameReadResult readFrame(const std::string&, NefFrame& frame,
                            const DecodeWatch&) const override {
    const int now = ++inside_;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    frame.cfa.width = frame.cfa.height = 2;
    frame.cfa.samples.assign(4, 0);
    --inside_;
    return {true, {}};
  }
  int most() const { return most_.load(); }

 private:
  mutable std::atomic<int> inside_{0};
  mutable std::atomic<int> most_{0};
};

TEST(DecodeThreads, ThreadCountZeroDecodesOnEveryCore) {
  const int cores = static_cast<int>(effectiveThreadCount(0));
  const std::vector<std::string> paths(8, "frame.NEF");
  struct Case {
    const char* name;
    bool streamed;
    std::size_t liveFrames;
  };
  for (const Case& c :
       {Case{"every frame at once", false, 0}, Case{"streamed, two alive", true, 2}}) {
    SCOPED_TRACE(c.name);
    const ConcurrencyCountingSource source;
    WorkerPool pool(0);
    if (c.streamed) {
      const auto outcome = streamFrames(
          source, paths, pool, {c.liveFrames, nullptr}, [](std::size_t, NefFrame&) { return true; },
          [] { return false; });
      EXPECT_TRUE(outcome.ok);
    } else {
      std::vector<NefFrame> frames;
      EXPECT_TRUE(
          decodeFrames(source, paths, frames, pool, [](std::uint64_t) { return false; }).ok);
    }
    const int expected = std::min(cores, c.streamed ? static_cast<int>(c.liveFrames) : 8);
    EXPECT_EQ(source.most(), expected);
  }
}

// Frames 0 and 2 take longest to decode; the stream still hands them over in their order,
// within its bound.
class SlowFramesSource final : public FrameSource {
 public:
  FrameReadResult readMetadata(const std::string&, NefFrame&) const override { return {true, {}}; }
  FrameReadResult readFrame(const std::string& path, NefFrame& frame,
                            const DecodeWatch&) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(path == "0"   ? 150
                                                          : path == "2" ? 80
                                                                        : 10));
    frame.cfa.width = frame.cfa.height = 2;
    frame.cfa.samples.assign(4, 0);
    return {true, {}};
  }
};

TEST(FrameStream, HandsFramesOverInTheirOrderWhateverFinishesFirst) {
  const std::vector<std::string> paths{"0", "1", "2", "3", "4"};
  const SlowFramesSource source;
  std::vector<std::size_t> order;
  WorkerPool pool(2);
  const auto outcome = streamFrames(
      source, paths, pool, {2, nullptr},
      [&](std::size_t index, NefFrame&) { return order.push_back(index), true; },
      [] { return false; });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// Run only as the child of the test below: the engine's thread count for "0".
TEST(DecodeThreads, DISABLED_PrintsTheThreadCountForZero) {
  std::printf("<<%u>>", effectiveThreadCount(0));
  std::fflush(nullptr);
  std::exit(0);
}

// A task that Slurm or taskset pins to one processor gets one engine thread, whatever the
// machine's core count.
TEST(DecodeThreads, ThreadCountZeroFollowsTheAffinityMask) {
  EXPECT_EQ(effectiveThreadCount(0), usableCpuCount());
  EXPECT_EQ(effectiveThreadCount(3), 3u);
  // A Windows program under Wine would find the Linux taskset, which cannot start it.
  if (zelvatrin::testing::runningOnWindows()) GTEST_SKIP() << "taskset pins Linux processes";
  const std::string taskset = "/usr/bin/taskset";
  if (!isRegularFile(pathFromUtf8(taskset))) GTEST_SKIP() << "taskset (util-linux) is not here";
  const zelvatrin::testing::ProgramResult result = zelvatrin::testing::runProgram(
      pathFromUtf8(taskset), {"-c", "0", executablePath(),
                              "--gtest_filter=DecodeThreads.DISABLED_PrintsTheThreadCountForZero",
                              "--gtest_also_run_disabled_tests"});
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_NE(result.stdoutText.find("<<1>>"), std::string::npos) << result.stdoutText;
}

}  // namespace
}  // namespace zelvatrin::openengine
