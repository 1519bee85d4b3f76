/*
 * Runs the built program end to end, copied with its engine library and prm.bin into a fresh
 * temporary folder, against bursts written by the burst generator, and checks exit codes, console
 * streams, status and progress files and the outputs left on disk. Each test makes frames through
 * burst() or the generator directly, then calls run(), which appends the frames after the options
 * and normalises line ends. The cases cover plain and split merges, stage-time lines kept to the
 * error stream, a merged output refused as input, cancellation, a write failure under a file-size
 * limit, memory with hostile EXIF and huge sparse files, and frames that are not one burst.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "testsupport/program_sandbox.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/text.h"
#include "testsupport/build_checks.h"
#include "testsupport/hostile_nef.h"
#include "testsupport/platform_checks.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::testing {
namespace {

// The program with the open engine and its prm.bin, copied alone into a fresh folder as a
// user would install them, merging bursts written by the generator.
class OpenEngineProgram : public ::testing::Test {
 protected:
  // The three files are copied into bin under their own names and program_ points at the copy, so
  // every run uses a folder of its own holding only these files.
  void SetUp() override {
    // The build puts the program, the engine and prm.bin side by side.
    const std::filesystem::path built = programUnderTest();
    std::filesystem::create_directories(dir_.file("bin"));
    for (const auto& name :
         {built.filename(), pathFromUtf8(engineLibraryFileName()), pathFromUtf8("prm.bin")}) {
      std::filesystem::copy_file(built.parent_path() / name, dir_.file("bin") / name);
    }
    program_ = dir_.file("bin") / built.filename();
  }

  // Frames are 160 × 120, written into `folder` inside the temporary folder and numbered from
  // `firstNumber`; writeBurst reports success as an empty string. Only paths ending in ".NEF" are
  // kept, in the order writeBurst listed them, so other files it reports are dropped.
  std::vector<std::string> burst(int shots, const std::string& folder,
                                 std::uint32_t firstNumber = 1) {
    burstgen::BurstOptions options;
    options.width = 160;
    options.height = 120;
    options.shots = shots;
    options.firstNumber = firstNumber;
    options.outputFolder = pathToUtf8(dir_.file(folder));
    std::filesystem::create_directories(dir_.file(folder));
    std::vector<std::string> paths;
    EXPECT_EQ(burstgen::writeBurst(options, &paths), "");
    std::vector<std::string> frames;
    for (const auto& p : paths) {
      // The size check keeps substr in range for paths of four characters or fewer.
      if (p.size() > 4 && p.substr(p.size() - 4) == ".NEF") frames.push_back(p);
    }
    return frames;
  }

  // Frames always come after the options, and the temporary folder is the working folder; both
  // streams get LF line ends so expected texts written with "\n" also match where the console
  // writes CRLF.
  ProgramResult run(std::vector<std::string> arguments, const std::vector<std::string>& frames) {
    arguments.insert(arguments.end(), frames.begin(), frames.end());
    ProgramResult result = runProgram(program_, arguments, dir_.path());
    result.stdoutText = withLfLineEnds(result.stdoutText);
    result.stderrText = withLfLineEnds(result.stderrText);
    return result;
  }

  std::string out(const std::string& name) const { return pathToUtf8(dir_.file(name)); }

  TempDir dir_;
  std::filesystem::path program_;
};

TEST_F(OpenEngineProgram, MergesFourAndEightShotBurstsWithRealProgress) {
  struct Case {
    const char* name;
    int shots;
    std::vector<std::string> extra;
    std::vector<std::string> outputs;
    const char* lastRecord;
  };
  const Case cases[] = {
      {"4-shot", 4, {}, {"four.dng"}, "100\t1\t1\n"},
      {"8-shot full", 8, {}, {"eight.dng"}, "100\t1\t1\n"},
      {"8-shot split in two", 8, {"--split", "2"}, {"half_01.dng", "half_02.dng"}, "100\t2\t2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = burst(c.shots, std::string("burst-") + c.name);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.shots));
    // With several outputs -o names a base, and the program derives half_01.dng and half_02.dng
    // from "half.dng".
    const std::string base = c.outputs.size() == 1 ? c.outputs[0] : "half.dng";
    std::vector<std::string> arguments{"-o",
                                       out(base),
                                       "--progress-file",
                                       out("progress.txt"),
                                       "--status-file",
                                       out("status.txt")};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto result = run(arguments, frames);
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_NE(result.stdoutText.find("[Job 1/"), std::string::npos);
    EXPECT_NE(result.stdoutText.find("[DONE] Completed in "), std::string::npos);
    // The progress file is compared whole, so it must hold only the final record; its last two
    // fields follow the output count, 1 and 1 for one output, 2 and 2 for the split in two.
    EXPECT_EQ(readFileBytes(dir_.file("progress.txt")), c.lastRecord);
    const std::string status = readFileBytes(dir_.file("status.txt"));
    // Only the start of the status is fixed: code, status and summary lines in that order, with
    // the OUTPUT lines checked anywhere after.
    EXPECT_EQ(status.rfind("CODE=0\nSTATUS=OK\nSUMMARY=NIKON Z 8 (160 × 120, 14-bit .NEF)\n", 0),
              0u)
        << status;
    for (const auto& output : c.outputs) {
      EXPECT_NE(status.find("OUTPUT=" + out(output) + "\n"), std::string::npos) << output;
      EXPECT_TRUE(isRegularFile(dir_.file(output))) << output;
    }
  }
}

// The engine's stage times are for the error stream alone: the outputs, the report and the
// console's own lines are byte for byte those of a run without them.
TEST_F(OpenEngineProgram, StageTimesGoToTheErrorStreamOnly) {
  struct Case {
    const char* name;
    int shots;
    std::vector<std::string> extra;
    std::vector<std::string> outputs;
    const char* decodeStage;
  };
  // The full 16-shot merge names its first stage "decode and sum", the others plain "decode".
  const Case cases[] = {
      {"4-shot", 4, {}, {"m.dng"}, "decode"},
      {"16-shot split in four", 16, {"--split", "4"}, {"m_01.dng", "m_04.dng"}, "decode"},
      {"16-shot full", 16, {}, {"m.dng"}, "decode and sum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = burst(c.shots, std::string("burst-") + c.name);
    struct Run {
      ProgramResult result;
      std::string status;
      std::vector<std::string> outputs;
    };
    // Both runs write the same output and status paths, so each run's files are read straight
    // after it, before the next run replaces them.
    const auto runWith = [&](const std::map<std::string, std::string>& environment) {
      std::vector<std::string> arguments{
          "-q", "-f", "-o", out("m.dng"), "--status-file", out("status.txt")};
      arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
      arguments.insert(arguments.end(), frames.begin(), frames.end());
      Run run{runProgram(program_, arguments, dir_.path(), environment), {}, {}};
      run.status = readFileBytes(dir_.file("status.txt"));
      for (const auto& output : c.outputs) run.outputs.push_back(readFileBytes(dir_.file(output)));
      return run;
    };
    const Run plain = runWith({});
    const Run timed = runWith({{"ZELVATRIN_STAGE_TIMES", "1"}});
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.stderrText;
    ASSERT_EQ(timed.result.exitCode, 0) << timed.result.stderrText;
    EXPECT_EQ(timed.result.stdoutText, plain.result.stdoutText);
    EXPECT_EQ(timed.status, plain.status);
    EXPECT_TRUE(timed.outputs == plain.outputs) << "the merged files differ";
    // The plain run must carry no stage line at all, or the comparison below could miss added
    // ones.
    EXPECT_EQ(plain.result.stderrText.find("stage \""), std::string::npos);
    // Every line the times add is a stage line, the decode and the renames among them.
    std::string added;
    std::size_t start = 0;
    const std::string& text = timed.result.stderrText;
    // Each line of the timed error stream that occurs nowhere in the plain one counts as added and
    // must be a stage line; a last line without a newline gets end = npos, is taken whole, and
    // ends the loop.
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      if (plain.result.stderrText.find(line) == std::string::npos) {
        EXPECT_EQ(line.rfind("PixelShiftCombine: stage \"", 0), 0u) << line;
        added += line + "\n";
      }
      start = end == std::string::npos ? text.size() : end + 1;
    }
    // Among the added lines there must be the first output's decode stage and the renames stage.
    EXPECT_NE(added.find(std::string("stage \"") + c.decodeStage + "\" (output 1 of "),
              std::string::npos)
        << added;
    EXPECT_NE(added.find("stage \"renames\": "), std::string::npos) << added;
  }
}

// The merged DNG is passed as the first of four frames beside three real shots; verification
// refuses it with exit 3 and marks the file in its problem text.
TEST_F(OpenEngineProgram, MergedOutputIsRefusedAsInput) {
  const auto frames = burst(4, "burst");
  ASSERT_EQ(run({"-q", "-o", out("merged.dng")}, frames).exitCode, 0);
  const std::vector<std::string> again{out("merged.dng"), frames[1], frames[2], frames[3]};
  const auto result = run({"--verify-only"}, again);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.stderrText.find("merged.dng [已合成 .NEFX]"), std::string::npos)
      << result.stderrText;
}

TEST_F(OpenEngineProgram, CancelFileStopsTheMergeAndRemovesItsOutput) {
  const auto frames = burst(8, "burst");
  // Because the cancel file exists before the run, the first progress report already stops the
  // engine, so the test does not depend on timing.
  dir_.write("cancel", "");  // already there: the first progress report stops the engine
  const auto result = run(
      {"-o", out("m.dng"), "--cancel-file", out("cancel"), "--status-file", out("s.txt")}, frames);
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_NE(result.stderrText.find("[ABORTED] Pixel Shift merge cancelled by user.\n"),
            std::string::npos);
  // Cancellation must leave no output behind, and the status file records code 130 and CANCELLED
  // in its first two lines.
  EXPECT_FALSE(pathExists(dir_.file("m.dng")));
  EXPECT_EQ(readFileBytes(dir_.file("s.txt")).rfind("CODE=130\nSTATUS=CANCELLED\n", 0), 0u);
}

TEST_F(OpenEngineProgram, FileSizeLimitIsAWriteErrorAndLeavesNoPartialOutput) {
  // ulimit -f 40 caps each written file at 40 × 512 = 20,480 bytes; trap '' XFSZ ignores the
  // signal so the write fails with an error instead of killing the process, and exec makes the
  // program's exit code the shell's.
  if (runningOnWindows()) GTEST_SKIP() << "a file-size limit needs a POSIX shell's ulimit";
  const auto frames = burst(4, "burst");
  const struct {
    const char* name;
    const char* existing;  // nullptr: the output is new
  } cases[] = {{"new output", nullptr},
               {"existing output overwritten with --force", "an earlier merge"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The new-output case runs first, so big.dng does not exist yet; the second case writes an
    // earlier merge there before overwriting it with --force.
    if (c.existing != nullptr) dir_.write("big.dng", c.existing);
    // 40 blocks of 512 bytes: the DNG of a 160 × 120 merge needs several times that.
    std::string command = "ulimit -f 40 && trap '' XFSZ && exec '" + pathToUtf8(program_) +
                          "' --force -o '" + out("big.dng") + "'";
    for (const auto& f : frames) command += " '" + f + "'";
    const auto result = runProgram("/bin/sh", {"-c", command}, dir_.path());
    EXPECT_EQ(result.exitCode, 4) << result.stderrText;
    EXPECT_NE(result.stderrText.find("[ERROR] PixelShiftCombine failed to write output .NEFX file"),
              std::string::npos)
        << result.stderrText;
    if (c.existing != nullptr) {
      // A failed write must keep an existing output byte for byte, leave no new one, and in both
      // cases leave no big.dng.partial.
      EXPECT_EQ(readFileBytes(dir_.file("big.dng")), c.existing);  // untouched, not truncated
    } else {
      EXPECT_FALSE(pathExists(dir_.file("big.dng")));
    }
    EXPECT_FALSE(pathExists(dir_.file("big.dng.partial")));
  }
}

// Four frames of a few megabytes, each carrying 800 KB of EXIF values shared by 200
// entries (within the reader's limits) and 3 GB of trailing bytes (sparse): the whole run
// stays under 64 MB plus what the image needs (the four decoded frames and the merge).
TEST_F(OpenEngineProgram, FourLargeHostileFramesStayWithinMemory) {
  if (runningOnWindows()) GTEST_SKIP() << "peak memory of a child is read through getrusage";
  if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer's own memory would be counted";
  // 1600 × 1200 gives 1,920,000 pixels, so the image allowance below is 15,360,000 + 11,520,000 =
  // 26,880,000 bytes, about 25.6 MB on top of 64 MiB.
  burstgen::BurstOptions options;
  options.width = 1600;
  options.height = 1200;
  options.outputFolder = pathToUtf8(dir_.file("big"));
  std::filesystem::create_directories(dir_.file("big"));
  std::vector<std::string> frames;
  for (const auto& generated : burstgen::generateFrames(options)) {
    const std::string bytes(generated.fileBytes.begin(), generated.fileBytes.end());
    const auto path =
        dir_.write("big/" + generated.fileName, withSharedExifValues(bytes, 200, 4096));
    std::error_code error;
    // 3ull << 30 adds 3,221,225,472 bytes per frame; where the file system refuses the resize, the
    // test skips instead of failing.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + (3ull << 30), error);
    if (error) GTEST_SKIP() << "no room for sparse 3 GB files here: " << error.message();
    frames.push_back(pathToUtf8(path));
  }
  const auto result = run({"-q", "-o", out("big.dng")}, frames);
  const std::uint64_t peak = peakChildMemoryBytes();
  // The sparse frames are removed before the exit code is asserted, so a failed run still does not
  // leave them on disk.
  for (const auto& frame : frames) std::filesystem::remove(pathFromUtf8(frame));
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  const std::uint64_t pixels = std::uint64_t{options.width} * options.height;
  // Two bytes per pixel for each of the four decoded frames plus three two-byte channels for the
  // merge.
  const std::uint64_t image = pixels * 2 * 4 + pixels * 3 * 2;
  std::printf("peak memory %.1f MB for a %.1f MB image\n", static_cast<double>(peak) / 1048576.0,
              static_cast<double>(image) / 1048576.0);
  EXPECT_LT(peak, (64ull << 20) + image);
}

// Entries that all point at one big value would once be copied each, per frame and into
// the DNG: gigabytes from four small files. Now the engine refuses the frame by name.
TEST_F(OpenEngineProgram, SharedExifValuesPastTheLimitAreRefused) {
  // Each frame is rewritten in place with 900 entries sharing one 420 KiB value; copied per entry
  // that would be 900 × 430,080 = 387,072,000 bytes for each frame. --no-precheck lets the engine
  // meet them itself, which must exit 1, name the first frame, and write no output.
  const auto frames = burst(4, "burst");
  for (const auto& frame : frames) {
    const auto path = pathFromUtf8(frame);
    // dir_.write takes a path relative to the temporary folder, hence the conversion from the
    // frame's absolute path.
    dir_.write(pathToUtf8(std::filesystem::relative(path, dir_.path())),
               withSharedExifValues(readFileBytes(path), 900, 420 * 1024));
  }
  const auto result = run({"-o", out("m.dng"), "--no-precheck"}, frames);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.stderrText.find("PixelShiftCombine: DSC_0001.NEF: EXIF directory at byte "),
            std::string::npos)
      << result.stderrText;
  EXPECT_FALSE(pathExists(dir_.file("m.dng")));
}

// `frame` (a generated 160 × 120 frame) declaring a raw image of `width` × `height`.
std::string declaringSize(std::string frame, std::uint32_t width, std::uint32_t height) {
  // Builds a 12-byte little-endian TIFF directory entry: tag, type 4 (LONG), count 1, then the
  // value; 160 becomes the bytes A0 00 00 00.
  const auto entry = [](std::uint16_t tag, std::uint32_t value) {
    std::string bytes{static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8), 4, 0, 1, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
  };
  // ImageWidth (0x0100) and ImageLength (0x0101) entries holding 160 and 120 are located by their
  // exact bytes; only the first match is replaced, and a missing one fails the expectation and
  // leaves the frame unchanged.
  for (const auto& [tag, from, to] : {std::tuple{std::uint16_t{0x0100}, 160u, width},
                                      std::tuple{std::uint16_t{0x0101}, 120u, height}}) {
    const auto at = frame.find(entry(tag, from));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) frame.replace(at, 12, entry(tag, to));
  }
  return frame;
}

// What the engine refuses only after reading every frame (exit 1, as if the run failed),
// the pre-flight refuses first: --verify-only and a merge give the same verdict, exit 3,
// and the engine is never called. With --no-precheck the engine's own refusal stays.
TEST_F(OpenEngineProgram, VerifyAndMergeRefuseFramesThatAreNotOneBurstAlike) {
  // Two bursts: eight shots, and four shots numbered from 21.
  const auto a = burst(8, "burst-a");
  const auto b = burst(4, "burst-b", 21);
  std::vector<std::string> huge;
  // The first four shots of `a`, copied into huge/ under the names DSC_0001 to DSC_0004 but
  // declaring a 60000 × 60000 raw image.
  for (std::size_t i = 0; i < 4; ++i) {
    std::string name = "huge/DSC_000";  // appended: GCC 12 -O3 misreads a literal + temporary
    name += std::to_string(i + 1);
    huge.push_back(pathToUtf8(
        dir_.write(name + ".NEF", declaringSize(readFileBytes(pathFromUtf8(a[i])), 60000, 60000))));
  }
  // A byte-for-byte copy of the third shot in another folder, so it differs from a[2] only in
  // path.
  const std::string copyOfThird =
      pathToUtf8(dir_.write("copy/DSC_0003.NEF", readFileBytes(pathFromUtf8(a[2]))));
  // The same file by other names, where the file system can make them.
  std::vector<std::string> sameFile{a[0], a[0]};
  const std::filesystem::path first = pathFromUtf8(a[0]);
  // The same file reached through ".." back into its own folder.
  sameFile.push_back(
      pathToUtf8(first.parent_path() / ".." / first.parent_path().filename() / first.filename()));
  std::error_code linkError;
  std::filesystem::create_hard_link(first, dir_.file("hard.NEF"), linkError);
  // If the file system cannot make a hard link, a[0] stands in so the list still holds four
  // entries.
  sameFile.push_back(linkError ? a[0] : out("hard.NEF"));

  // A shot missing uses a[4], the fifth shot, so shots 1, 2, 3 and 5 are given and shot 4 is
  // absent.
  const struct {
    const char* name;
    std::vector<std::string> frames;
    const char* preflight;  // in the pre-flight's problem text
    const char* engine;     // in the engine's own line with --no-precheck
  } cases[] = {
      {"the same frame four times",
       {a[0], a[0], a[0], a[0]},
       "是同一个文件",
       "are both shot 1 of their burst"},
      {"one file by four names", sameFile, "是同一个文件", "are both shot 1 of their burst"},
      {"two frames each of two bursts",
       {a[0], a[1], b[2], b[3]},
       "混入了不同批次的像素位移连拍",
       "come from different pixel-shift bursts"},
      {"a shot repeated",
       {a[0], a[1], a[2], copyOfThird},
       "[第 3 帧，与 #3 重复]",
       "are both shot 3 of their burst"},
      {"a shot missing", {a[0], a[1], a[2], a[4]}, "缺少第 4 帧", "shot 4 is missing"},
      {"60000 × 60000 declared", huge, "[60000 × 60000]",
       "raw image size 60000 x 60000 is beyond any camera"},
  };
  const std::string failed = "[ERROR] Pre-flight Pixel Shift metadata validation failed:\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = run({"--verify-only", "--status-file", out("verify.txt")}, c.frames);
    // Every case runs three times: verification only, a merge with the pre-flight, and below a
    // merge without it.
    const auto merged = run({"-o", out("m.dng"), "--status-file", out("merge.txt")}, c.frames);
    EXPECT_EQ(verified.exitCode, 3);
    EXPECT_EQ(merged.exitCode, 3);
    EXPECT_EQ(verified.stderrText.rfind(failed, 0), 0u) << verified.stderrText;
    EXPECT_NE(verified.stderrText.find(c.preflight), std::string::npos) << verified.stderrText;
    // An identical error stream shows the merge stopped at the pre-flight before the engine
    // printed anything.
    EXPECT_EQ(merged.stderrText, verified.stderrText);  // the engine said nothing
    EXPECT_EQ(readFileBytes(dir_.file("merge.txt")), readFileBytes(dir_.file("verify.txt")));
    EXPECT_EQ(readFileBytes(dir_.file("merge.txt")).rfind("CODE=3\nSTATUS=INVALID_INPUT\n", 0), 0u);
    EXPECT_FALSE(pathExists(dir_.file("m.dng")));

    const auto unchecked =
        run({"--no-precheck", "-o", out("m.dng"), "--status-file", out("merge.txt")}, c.frames);
    // Without the pre-flight the engine's own refusal stays: exit 1, COMBINE_FAILED, and still no
    // output.
    EXPECT_EQ(unchecked.exitCode, 1);
    EXPECT_NE(unchecked.stderrText.find(c.engine), std::string::npos) << unchecked.stderrText;
    EXPECT_EQ(readFileBytes(dir_.file("merge.txt")).rfind("CODE=1\nSTATUS=COMBINE_FAILED\n", 0),
              0u);
    EXPECT_FALSE(pathExists(dir_.file("m.dng")));
  }
  // The frames of one burst, given in any order, still verify and merge.
  const std::vector<std::string> shuffled{a[3], a[1], a[0], a[2]};
  EXPECT_EQ(run({"--verify-only"}, shuffled).exitCode, 0);
  EXPECT_EQ(run({"-q", "-o", out("m.dng")}, shuffled).exitCode, 0);
}

}  // namespace
}  // namespace zelvatrin::testing
