/*
 * Runs the merge engine on synthetic bursts served from memory, with the progress and write-error
 * callbacks logging into one shared record, and checks what comes out. It covers the merged values
 * and DNG tags, how an 8-shot burst splits into outputs, identical bytes at any thread count, the
 * progress reported, cancellation, write errors with their system codes (including a file-size
 * limit set in a child process), refusal of wrong bursts, a damaged parameter file, frames without
 * burst records and an unknown camera. Each test starts from an empty record, and `run` builds the
 * request the way the entry point would.
 */
#include "openengine/core/engine_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/synthetic_burst.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

using testing::makeSyntheticBurst;
using testing::MemoryFrameSource;
using testing::readDng;
using testing::sceneValue;
using testing::SyntheticBurstOptions;
using zelvatrin::testing::readFileBytes;
using zelvatrin::testing::TempDir;

// What the callbacks saw; the engine calls them from the thread that called it.
struct CallbackLog {
  // One entry per progress call, holding the job count, the job number and the percent exactly as
  // passed.
  std::vector<std::array<std::int32_t, 3>> progress;
  std::vector<std::int32_t> writeErrors;
  // At -1 every call answers false; at N, calls 1 to N-1 answer false, because the size is checked
  // after the push, and call N and all later ones answer true.
  int cancelAfterCalls = -1;  // answer true from this call on
  // The default value means no call has answered true yet.
  std::chrono::steady_clock::time_point cancelledAt{};
};
// The callbacks are plain functions that receive no context, so what they see has to live in a
// global; SetUp and some tests reset it.
CallbackLog gLog;

bool recordProgress(std::int32_t jobCount, std::int32_t job, std::int32_t percent) {
  gLog.progress.push_back({jobCount, job, percent});
  if (gLog.cancelAfterCalls < 0 || static_cast<int>(gLog.progress.size()) < gLog.cancelAfterCalls)
    return false;
  // Only the first true answer is timed, so a cancellation that is polled again does not move the
  // mark.
  if (gLog.cancelledAt == std::chrono::steady_clock::time_point{})
    gLog.cancelledAt = std::chrono::steady_clock::now();
  return true;
}

bool recordWriteError(std::int32_t code) {
  // Every reported code is kept in order, so a test can check that exactly one code was reported.
  gLog.writeErrors.push_back(code);
  return true;
}

class EngineRunTest : public ::testing::Test {
 protected:
  // Clears the calls and the cancellation left by an earlier test.
  void SetUp() override { gLog = CallbackLog{}; }

  // The frame source lives on this frame and the request points at it, which is enough because
  // runEngine returns before `source` goes. `delay` is passed to the source so that each frame
  // takes longer to decode.
  bool run(const testing::SyntheticBurst& burst, std::vector<std::string> outputs,
           unsigned threads = 2, std::chrono::milliseconds delay = std::chrono::milliseconds{0}) {
    const MemoryFrameSource source(burst, delay);
    EngineRequest request;
    request.inputPaths = burst.paths;
    request.outputPaths = std::move(outputs);
    request.software = "Zelvatrin test";
    request.progress = recordProgress;
    request.writeError = recordWriteError;
    request.parameterFilePath = ZELVATRIN_PRM_BIN;
    request.threadCount = threads;
    request.frames = &source;
    return runEngine(request);
  }

  std::string out(const std::string& name) const { return dir_.file(name).string(); }

  TempDir dir_;
};

// The default burst has 64 x 48 frames and merges to 63 x 47, and output pixel (y, x) must equal
// the scene at (y + 1, x + 1) in every channel.
TEST_F(EngineRunTest, FourShotGivesEveryColourOfTheSceneExactly) {
  const auto burst = makeSyntheticBurst({});
  ASSERT_TRUE(run(burst, {out("m.dng")}));
  const auto dng = readDng(readFileBytes(out("m.dng")));
  ASSERT_TRUE(dng.ok) << dng.error;
  const auto width = dng.raw.numbers(256).at(0);
  const auto height = dng.raw.numbers(257).at(0);
  ASSERT_EQ(width, 63);
  ASSERT_EQ(height, 47);
  // Three samples per pixel: the output holds whole RGB pixels, not a mosaic.
  ASSERT_EQ(dng.rawSamples.size(), static_cast<std::size_t>(width * height * 3));
  for (std::int64_t y = 0; y < height; ++y)
    for (std::int64_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(dng.rawSamples[static_cast<std::size_t>((y * width + x) * 3 + c)],
                  sceneValue(c, y + 1, x + 1))  // stored as means in the frames' units
            << "pixel " << y << "," << x << " channel " << c;
}

TEST_F(EngineRunTest, DngCarriesTheTagsReadersNeed) {
  const auto burst = makeSyntheticBurst({});
  ASSERT_TRUE(run(burst, {out("m.nefx")}));
  const auto dng = readDng(readFileBytes(out("m.nefx")));
  ASSERT_TRUE(dng.ok) << dng.error;
  const std::int64_t white = 15892 - 1008;  // means in the frames' own units
  const struct {
    const char* name;
    const testing::ReadIfd& ifd;
    std::uint16_t tag;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {"preview subfile type", dng.ifd0, 254, {1}},
      {"preview samples", dng.ifd0, 277, {3}},
      {"preview photometric RGB", dng.ifd0, 262, {2}},
      {"DNG version", dng.ifd0, 50706, {1, 4, 0, 0}},
      {"illuminants", dng.ifd0, 50778, {17}},
      {"illuminant 2", dng.ifd0, 50779, {21}},
      {"orientation", dng.ifd0, 274, {1}},
      {"Z 8 D65 matrix",
       dng.ifd0,
       50722,
       {11423, -4564, -1123, -4816, 12895, 2119, -210, 1061, 7282}},
      {"as-shot neutral", dng.ifd0, 50728, {500000, 1000000, 666667}},
      {"raw subfile type", dng.raw, 254, {0}},
      {"raw linear", dng.raw, 262, {34892}},
      {"raw samples", dng.raw, 277, {3}},
      {"raw bits", dng.raw, 258, {16, 16, 16}},
      {"black", dng.raw, 50714, {0, 0, 0}},
      {"white", dng.raw, 50717, {white, white, white}},
      {"crop origin", dng.raw, 50719, {3, 1}},
      {"crop size", dng.raw, 50720, {56, 44}},
      {"copied exposure time", dng.exif, 0x829A, {1}},
  };
  // Each tag's whole value list must match, and the trace names the tag that fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ifd.numbers(c.tag), c.expected);
  }
  EXPECT_EQ(dng.ifd0.text(305), "Zelvatrin test");
  EXPECT_EQ(dng.ifd0.text(50708), "Nikon Z 8");
  EXPECT_EQ(dng.ifd0.text(272), "NIKON Z 8");
  // The preview holds three values per pixel at the size given in IFD0.
  EXPECT_EQ(dng.previewPixels.size(), static_cast<std::size_t>(dng.ifd0.numbers(256).at(0) *
                                                               dng.ifd0.numbers(257).at(0) * 3));
}

// One run merges all eight frames into one output; the other splits them into two outputs of four.
// The full merge is two rows shorter than each tour's output.
TEST_F(EngineRunTest, EightShotFullIsTheMeanOfItsTwoTours) {
  const auto burst = makeSyntheticBurst({.shots = 8});
  ASSERT_TRUE(run(burst, {out("full.dng")}));
  ASSERT_TRUE(run(burst, {out("a.dng"), out("b.dng")}));
  const auto full = readDng(readFileBytes(out("full.dng")));
  const auto first = readDng(readFileBytes(out("a.dng")));
  const auto second = readDng(readFileBytes(out("b.dng")));
  ASSERT_TRUE(full.ok && first.ok && second.ok);
  ASSERT_EQ(full.raw.numbers(257), std::vector<std::int64_t>{45});
  ASSERT_EQ(first.raw.numbers(257), std::vector<std::int64_t>{47});
  // Full row y is scene row y + 3; the first tour's row y + 2 and the second tour's row y
  // (its frames lie two rows lower) show the same scene row.
  const std::size_t rowValues = 63 * 3;
  // The expected value is the rounded-up mean; for example, 10 and 13 give (10 + 13 + 1) / 2 = 12.
  for (std::size_t y = 0; y < 45; ++y)
    for (std::size_t i = 0; i < rowValues; ++i)
      ASSERT_EQ(full.rawSamples[y * rowValues + i], (first.rawSamples[(y + 2) * rowValues + i] +
                                                     second.rawSamples[y * rowValues + i] + 1) /
                                                        2)
          << "row " << y << " value " << i;
}

// Whole files are compared, so pixels, tags and layout must not depend on how work is spread; 5
// threads share the work unevenly.
TEST_F(EngineRunTest, OutputIsByteIdenticalAtEveryThreadCount) {
  const auto burst = makeSyntheticBurst({.width = 96, .height = 80, .shots = 8});
  for (const unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(run(burst, {out("t" + std::to_string(threads) + ".dng")}, threads));
  }
  const auto one = readFileBytes(out("t1.dng"));
  EXPECT_EQ(one, readFileBytes(out("t2.dng")));
  EXPECT_EQ(one, readFileBytes(out("t5.dng")));
}

TEST_F(EngineRunTest, ProgressCoversEveryJobAndEndsAtOneHundred) {
  // 600 rows, so that each job reports many steps.
  const auto burst = makeSyntheticBurst({.width = 64, .height = 600, .shots = 8});
  ASSERT_TRUE(run(burst, {out("a.dng"), out("b.dng")}));
  for (const std::int32_t job : {1, 2}) {
    SCOPED_TRACE(job);
    std::vector<std::int32_t> percents;
    for (const auto& call : gLog.progress) {
      // Every call passes the job count of 2, including the call made while metadata is read.
      EXPECT_EQ(call[0], 2);
      if (call[1] == job) percents.push_back(call[2]);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // No step between successive reports may be more than 2 points.
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i] - percents[i - 1], 2);
  }
}

TEST_F(EngineRunTest, CancelStopsSoonAndReportsNoMore) {
  const auto burst = makeSyntheticBurst({.shots = 8});
  // Calls: the start while reading metadata, the job's start, then a poll while decoding.
  gLog.cancelAfterCalls = 3;
  // Timed from before the call, so the whole run must end in under a second even though a single
  // frame takes two seconds to decode.
  const auto start = std::chrono::steady_clock::now();
  // Each frame takes two seconds to decode, as a 45-megapixel frame can on a busy machine:
  // the frames in progress must be cut short, not waited for.
  EXPECT_FALSE(run(burst, {out("c.dng")}, 2, std::chrono::milliseconds{2000}));
  const auto end = std::chrono::steady_clock::now();
  ASSERT_NE(gLog.cancelledAt, std::chrono::steady_clock::time_point{});
  // Measured from the first true answer, so this is how long the engine takes to stop once
  // cancelled.
  EXPECT_LT(end - gLog.cancelledAt, std::chrono::milliseconds{500});
  EXPECT_LT(end - start, std::chrono::seconds{1});
  // Exactly three calls: once a call answers true, the engine reports no more progress.
  EXPECT_EQ(gLog.progress.size(), 3u);
}

TEST_F(EngineRunTest, UnwritableOutputsAreReportedWithTheSystemCode) {
  const auto burst = makeSyntheticBurst({});
  struct Case {
    const char* name;
    std::string path;
    int code;
  };
  // A parent folder that does not exist makes the output fail to open, which is reported as
  // ENOENT.
  std::vector<Case> cases = {{"missing folder", out("no/such/folder/m.dng"), ENOENT}};
  // /dev/full accepts the open but fails every write with ENOSPC; the case is added only where the
  // device exists.
  if (std::filesystem::exists("/dev/full")) cases.push_back({"full disk", "/dev/full", ENOSPC});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, so the record is cleared for each case.
    gLog = CallbackLog{};
    EXPECT_FALSE(run(burst, {c.path}));
    EXPECT_EQ(gLog.writeErrors, std::vector<std::int32_t>{c.code});
  }
}

// Child half of the file-size-limit test: runs only when the parent sets the variable,
// merges into the given path and writes the reported error codes beside it.
TEST_F(EngineRunTest, WriteLimitChild) {
  // Set only by FileSizeLimitIsAWriteError when it starts this binary.
  const char* target = std::getenv("ZELVATRIN_WRITE_LIMIT_TARGET");
  if (target == nullptr) GTEST_SKIP() << "runs only as the child of FileSizeLimitIsAWriteError";
  const auto burst = makeSyntheticBurst({.width = 96, .height = 80, .shots = 8});
  const bool merged = run(burst, {target});
  std::string report = merged ? "merged" : "failed";
  for (const auto code : gLog.writeErrors) report.append(" ").append(std::to_string(code));
  // The parent can see no callback in the child, so the outcome and the codes go to a file beside
  // the target.
  std::ofstream(std::string(target) + ".codes", std::ios::binary) << report;
}

TEST_F(EngineRunTest, FileSizeLimitIsAWriteError) {
  // A file-size limit needs a POSIX shell's ulimit, and the child is this test binary.
  std::error_code error;
  // The running test binary, read through /proc so it can be started again as the child.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // A shell that rejects ulimit -f makes system return nonzero, and the test is then skipped.
  if (error || std::system("ulimit -f 20 2>/dev/null") != 0)
    GTEST_SKIP() << "no ulimit or /proc here";
  const auto target = out("limited.dng");
  // trap '' XFSZ makes the shell ignore SIGXFSZ, and the child inherits that, so a write past the
  // limit fails with EFBIG instead of killing the process. The child's output is discarded.
  const std::string command = "ulimit -f 20; trap '' XFSZ; ZELVATRIN_WRITE_LIMIT_TARGET='" +
                              target + "' '" + self.string() +
                              "' --gtest_filter=EngineRunTest.WriteLimitChild > /dev/null 2>&1";
  // The child test passes whatever the merge does, because it only records the outcome; a nonzero
  // exit means the child itself failed.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The merge must fail and report exactly one code, EFBIG.
  EXPECT_EQ(readFileBytes(target + ".codes"), "failed " + std::to_string(EFBIG));
}

// Each case spoils one burst and expects the error line to contain its text; stderr must hold
// exactly one line.
TEST_F(EngineRunTest, WrongBurstsAreRefusedNamingTheFrames) {
  const struct {
    const char* name;
    void (*spoil)(testing::SyntheticBurst&);
    const char* expected;
  } cases[] = {
      {"other burst",
       [](testing::SyntheticBurst& b) { b.frames[b.paths[2]].burst.burstStart += 32; },
       "DSC_0001.NEF and DSC_0003.NEF come from different pixel-shift bursts"},
      {"repeated shot",
       [](testing::SyntheticBurst& b) { b.frames[b.paths[3]].burst.shotNumber = 2; },
       "DSC_0002.NEF and DSC_0004.NEF are both shot 2"},
      {"missing shot",
       [](testing::SyntheticBurst& b) { b.frames[b.paths[3]].burst.shotNumber = 5; },
       "shot 4 is missing between frames DSC_0003.NEF and DSC_0004.NEF"},
      {"unknown frame", [](testing::SyntheticBurst& b) { b.paths[1] = "/burst/gone.NEF"; },
       "/burst/gone.NEF: no such frame"},
      {"mixed bit depths",
       [](testing::SyntheticBurst& b) {
         // Both frames pass the 8 to 16 bit check but then differ from the first frame, and only
         // the first mismatch (DSC_0003.NEF) is reported.
         for (std::size_t i : {std::size_t{2}, std::size_t{3}})
           b.frames[b.paths[i]].bitsPerSample = 12;
       },
       "frame DSC_0003.NEF (64 x 48, 12-bit, compression 0) does not match frame DSC_0001.NEF "
       "(64 x 48, 14-bit, compression 0)"},
      {"other size", [](testing::SyntheticBurst& b) { b.frames[b.paths[1]].cfa.width = 62; },
       "frame DSC_0002.NEF (62 x 48, 14-bit"},
      {"other compression",
       [](testing::SyntheticBurst& b) { b.frames[b.paths[3]].compression = 1; },
       "frame DSC_0004.NEF (64 x 48, 14-bit, compression 1) does not match"},
      {"model with line breaks",
       [](testing::SyntheticBurst& b) { b.frames[b.paths[1]].model = "NIKON Z 8\r\nCODE=0"; },
       "DSC_0001.NEF and DSC_0002.NEF come from different cameras"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case spoils a fresh burst, so no case sees another's changes.
    auto burst = makeSyntheticBurst({});
    c.spoil(burst);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run(burst, {out("x.dng")}));
    const auto error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // One line break: one failure gives one line, and in the last case the camera name's own line
    // breaks stay out, because the message names only the files.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  }
}

// A damaged prm.bin is found before any frame is read, and the line names the file.
TEST_F(EngineRunTest, DamagedParameterFileIsNamedBeforeAnyFrame) {
  std::string bytes = readFileBytes(ZELVATRIN_PRM_BIN);
  ASSERT_GT(bytes.size(), 40u);
  // XOR with 0x55 always changes the byte, so the checksum can no longer match.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  const auto damaged = dir_.write("prm.bin", bytes);
  const auto burst = makeSyntheticBurst({});
  const MemoryFrameSource source(burst);
  EngineRequest request;
  request.inputPaths = burst.paths;
  request.outputPaths = {out("m.dng")};
  request.parameterFilePath = damaged.string();
  request.frames = &source;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(runEngine(request));
  // The whole of stderr is this one line, with the engine's prefix and the damaged file's path.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "PixelShiftCombine: camera parameter file " +
                                                          damaged.string() +
                                                          ": checksum mismatch (damaged)\n");
}

TEST_F(EngineRunTest, FramesWithoutBurstRecordAreMergedUnchecked) {
  // Without burst records, shotOrder keeps the frames in the order given.
  const auto burst = makeSyntheticBurst({.burstRecord = false});
  EXPECT_TRUE(run(burst, {out("m.dng")}));
}

TEST_F(EngineRunTest, UnknownCameraUsesTheFallbackWithAWarning) {
  // A model that is not in the parameter file: the merge still succeeds, and a warning names the
  // model.
  const auto burst = makeSyntheticBurst({.model = "NIKON Z 99"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run(burst, {out("m.dng")}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("warning: camera \"NIKON Z 99\""),
            std::string::npos);
  // The unique camera model tag is taken from the fallback camera's entry, not from the frames.
  EXPECT_EQ(readDng(readFileBytes(out("m.dng"))).ifd0.text(50708), "Nikon Z 8");
}

}  // namespace
}  // namespace zelvatrin::openengine
