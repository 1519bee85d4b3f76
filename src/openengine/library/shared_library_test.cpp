// The shipped library end to end: loaded by path like the program loads it, finding
// prm.bin beside itself, decoding generated NEF bursts and writing exact merges.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine_abi/engine_api.h"
#include "testsupport/openengine/dng_reader.h"
#include "platform/library.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::readFileBytes;
using zelvatrin::testing::TempDir;

bool neverCancel(std::int32_t, std::int32_t, std::int32_t) { return false; }
bool ignoreWriteError(std::int32_t) { return true; }

// The library loaded from `folder` (a copy of the built one, or the build folder itself).
class LoadedEngine {
 public:
  explicit LoadedEngine(const std::filesystem::path& folder) {
    std::uint32_t error = 0;
    handle_ = loadLibrary(folder / engineLibraryFileName(), error);
    if (handle_ != nullptr)
      entry_ = reinterpret_cast<PixelShiftCombineFunction>(
          findLibrarySymbol(handle_, kEngineEntryPointName));
  }
  ~LoadedEngine() { freeLibrary(handle_); }
  LoadedEngine(const LoadedEngine&) = delete;
  LoadedEngine& operator=(const LoadedEngine&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  bool merge(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
             EngineProgressCallback progress = neverCancel) const {
    std::vector<const char*> in, out;
    for (const auto& p : inputs) in.push_back(p.c_str());
    for (const auto& p : outputs) out.push_back(p.c_str());
    EngineText software("Zelvatrin");
    return entry_(static_cast<std::int32_t>(in.size()), in.data(),
                  static_cast<std::int32_t>(out.size()), out.data(), software.handOver(), true,
                  progress, ignoreWriteError);
  }

 private:
  LibraryHandle handle_ = nullptr;
  PixelShiftCombineFunction entry_ = nullptr;
};

std::vector<std::string> generate(const TempDir& dir, int shots, std::uint32_t bits) {
  burstgen::BurstOptions options;
  options.width = 96;
  options.height = 64;
  options.shots = shots;
  options.bitsPerSample = bits;
  options.noise = false;
  options.outputFolder = dir.file("burst").string();
  std::vector<std::string> paths;
  EXPECT_EQ(burstgen::writeBurst(options, &paths), "");
  paths.resize(static_cast<std::size_t>(shots));  // the ground truth follows the frames
  return paths;
}

TEST(SharedLibraryTest, MergesGeneratedBurstsExactly) {
  const LoadedEngine engine(ZELVATRIN_BIN_DIR);
  ASSERT_TRUE(engine.loaded());
  const struct {
    int shots;
    std::size_t outputs;
    std::uint32_t bits;
    std::vector<std::uint32_t> originRows;  // scene row of each output's row 0
  } cases[] = {{4, 1, 14, {1}}, {8, 1, 14, {3}}, {8, 2, 12, {1, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shots) + " shots, " + std::to_string(c.outputs) + " outputs, " +
                 std::to_string(c.bits) + " bits");
    TempDir dir;
    const auto inputs = generate(dir, c.shots, c.bits);
    std::vector<std::string> outputs;
    for (std::size_t o = 0; o < c.outputs; ++o) {
      outputs.push_back(dir.file(std::string("m").append(std::to_string(o)) + ".nefx").string());
    }
    ASSERT_TRUE(engine.merge(inputs, outputs));

    burstgen::BurstOptions options;
    options.width = 96, options.height = 64, options.bitsPerSample = c.bits;
    const auto truth =
        burstgen::groundTruth(burstgen::renderScene(96, 64, burstgen::kMaxOffsetHalfPixels + 2),
                              burstgen::sensorModel(options), 96, 64, false);
    const std::uint32_t scale = 1;  // whole-pixel merges store means in the frames' units
    for (std::size_t o = 0; o < c.outputs; ++o) {
      const auto dng = testing::readDng(readFileBytes(outputs[o]));
      ASSERT_TRUE(dng.ok) << dng.error;
      const auto width = static_cast<std::size_t>(dng.raw.numbers(256).at(0));
      const auto height = static_cast<std::size_t>(dng.raw.numbers(257).at(0));
      // The second tour of an 8-shot burst sees two rows below the truth's last one.
      for (std::size_t y = 0; y < height && y + c.originRows[o] < 64; ++y)
        for (std::size_t x = 0; x < width; ++x)
          for (std::size_t ch = 0; ch < 3; ++ch)
            ASSERT_EQ(dng.rawSamples[(y * width + x) * 3 + ch],
                      truth[((y + c.originRows[o]) * 96 + x + 1) * 3 + ch] * scale)
                << "output " << o << " pixel " << y << "," << x << " channel " << ch;
    }
  }
}

// Threads of this process right now, as Linux lists them; 0 where it does not.
int threadsNow() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return error ? 0 : count;
}

// True where a thread just started shows up in threadsNow() (Wine lists one task only).
bool threadsAreCounted() {
  const int before = threadsNow();
  std::atomic<bool> stop{false};
  std::thread probe([&stop] {
    while (!stop.load()) std::this_thread::yield();
  });
  const bool seen = before > 0 && threadsNow() > before;
  stop.store(true);
  probe.join();
  return seen;
}

std::atomic<int> mostThreadsWhileDecoding{0};

bool noteThreadsWhileDecoding(std::int32_t, std::int32_t, std::int32_t percent) {
  if (percent < 60) {  // a whole-pixel job decodes up to 60 %
    const int now = threadsNow();
    if (now > mostThreadsWhileDecoding.load()) mostThreadsWhileDecoding.store(now);
  }
  return false;
}

// The entry point leaves the thread count at its default, which means one per core: a
// 4-shot merge must decode on more than one thread where there is more than one core.
TEST(SharedLibraryTest, DecodesOnSeveralThreadsByDefault) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core only";
  if (!threadsAreCounted()) GTEST_SKIP() << "no /proc/self/task that lists this process's threads";
  const int before = threadsNow();
  const LoadedEngine engine(ZELVATRIN_BIN_DIR);
  ASSERT_TRUE(engine.loaded());
  TempDir dir;
  burstgen::BurstOptions options;
  // Large enough that the four frames decode for longer than a few progress polls.
  options.width = 2400;
  options.height = 1600;
  options.shots = 4;
  options.noise = true;
  options.outputFolder = dir.file("burst").string();
  std::vector<std::string> paths;
  ASSERT_EQ(burstgen::writeBurst(options, &paths), "");
  paths.resize(4);
  ASSERT_TRUE(engine.merge(paths, {dir.file("m.dng").string()}, noteThreadsWhileDecoding));
  EXPECT_GE(mostThreadsWhileDecoding.load(), before + 2);
}

TEST(SharedLibraryTest, RefusesToRunWithoutAGoodParameterFileBesideIt) {
  TempDir setup;
  const auto inputs = generate(setup, 4, 14);
  const struct {
    const char* name;
    std::string prm;  // "" = no file
    const char* expected;
  } cases[] = {
      {"missing", "", "cannot read camera parameter file"},
      {"damaged",
       readFileBytes(std::filesystem::path(ZELVATRIN_BIN_DIR) / "prm.bin").substr(0, 100) + "x",
       "prm.bin: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(ZELVATRIN_BIN_DIR) / engineLibraryFileName(),
                               dir.file(engineLibraryFileName()));
    if (!c.prm.empty()) dir.write("prm.bin", c.prm);
    const LoadedEngine engine(dir.path());
    ASSERT_TRUE(engine.loaded());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.merge(inputs, {dir.file("m.dng").string()}));
    const auto error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find(dir.file("prm.bin").string()), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.dng")));
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
