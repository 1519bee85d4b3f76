// Memory running out on the engine's worker threads (decoders, the frame stream of the
// super-resolution merge, the tile encoders) ends the call with false and one line naming
// the output, leaves every existing output as it was and no new or temporary file behind.
// The failures are injected by this binary's own global operator new, which throws
// std::bad_alloc on every thread but the test's once armed; the engine itself is as shipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "openengine/core/engine_run.h"
#include "platform/text.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"

namespace {

std::atomic<bool> workerAllocationsFail{false};
std::atomic<std::thread::id> allocatingThread{};

void* allocate(std::size_t size) {
  if (workerAllocationsFail.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() != allocatingThread.load(std::memory_order_relaxed))
    throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Every form that pairs with the plain deletes below must come from malloc as well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::TempDir;

// Once the engine reports this job at this percent or later, workers start failing or,
// for a cancel, the progress callback asks the engine to stop.
struct ArmPoint {
  std::int32_t job = 1;
  std::int32_t percent = 0;
  bool cancel = false;
};
ArmPoint armPoint;

bool armWhenReached(std::int32_t, std::int32_t job, std::int32_t percent) {
  if (job > armPoint.job || (job == armPoint.job && percent >= armPoint.percent)) {
    if (armPoint.cancel) return true;
    allocatingThread.store(std::this_thread::get_id());
    workerAllocationsFail.store(true);
  }
  return false;
}

struct Disarm {
  ~Disarm() { workerAllocationsFail.store(false); }
};

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The code of the last write error the engine reported; 0 for none.
std::atomic<std::int32_t> reportedWriteError{0};
bool recordWriteError(std::int32_t code) {
  reportedWriteError.store(code);
  return true;
}

TEST(WorkerFailure, MemoryRunningOutOrACancelLeavesEveryOutputAsItWas) {
  const struct {
    const char* name;
    int shots;
    std::size_t outputs;
    ArmPoint arm;
    const char* named;  // the output the memory line names; nullptr for a cancel
  } cases[] = {
      {"decoders of a 4-shot merge", 4, 1, {1, 0}, "output 1 of 1 (m0.dng)"},
      {"tile encoders of a 4-shot merge", 4, 1, {1, 61}, "output 1 of 1 (m0.dng)"},
      {"frame stream of a 16-shot merge", 16, 1, {1, 0}, "output 1 of 1 (m0.dng)"},
      {"second output of an 8-shot split", 8, 2, {2, 0}, "output 2 of 2 (m1.dng)"},
      // A cancel while writing, or after the first of two outputs is complete, is no worse.
      {"cancel while writing", 4, 1, {1, 61, true}, nullptr},
      {"cancel after the first output", 8, 2, {2, 0, true}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    burstgen::BurstOptions options;
    options.width = 320;
    options.height = 240;
    options.shots = c.shots;
    const auto inputs = testing::writeTestBurst(dir.path(), options);
    ASSERT_EQ(inputs.size(), static_cast<std::size_t>(c.shots));
    EngineRequest request;
    request.inputPaths = inputs;
    for (std::size_t o = 0; o < c.outputs; ++o) {
      char name[32];
      std::snprintf(name, sizeof name, "m%zu.dng", o);
      request.outputPaths.push_back(pathToUtf8(dir.file(name)));
    }
    dir.write("m0.dng", "old output");  // an existing output, as --force allows
    const auto before = filesIn(dir.path());
    request.software = "test";
    request.parameterFilePath = ZELVATRIN_PRM_BIN;
    request.threadCount = 2;
    request.progress = armWhenReached;
    request.writeError = recordWriteError;
    reportedWriteError.store(0);
    armPoint = c.arm;

    ::testing::internal::CaptureStderr();
    bool merged = true;
    {
      const Disarm disarm;
      merged = runEngine(request);
    }
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(merged);
    if (c.named != nullptr) {
      EXPECT_NE(error.find(std::string(c.named) + ": not enough memory; merging it needs about "),
                std::string::npos)
          << error;
    }
    // The host is told it was memory, so it does not blame the frames.
    EXPECT_EQ(reportedWriteError.load(), c.named != nullptr ? kEngineOutOfMemoryCode : 0);
    EXPECT_EQ(zelvatrin::testing::readFileBytes(dir.file("m0.dng")), "old output");
    EXPECT_EQ(filesIn(dir.path()), before);  // nothing new, no temporary left
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
