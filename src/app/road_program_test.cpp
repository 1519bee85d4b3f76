// The verification road of the built program, run as a child: prm.bin, input collection,
// frame count, pre-flight validation and --verify-only, each with its console and status file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/outcomes.h"
#include "testsupport/program_sandbox.h"
#include "platform/text.h"
#include "report/status_report.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin {
namespace {

using testing::EngineCopy;
using testing::ProgramResult;
using testing::ProgramSandbox;
using testing::withFrames;

// The console texts, the exit code and the status file all match the outcome.
void expectOutcome(const ProgramResult& result, const Outcome& outcome,
                   const std::filesystem::path& statusFile) {
  // The status file must match formatStatusReport byte for byte, so console and status file can
  // never disagree with the outcome.
  EXPECT_EQ(result.exitCode, outcome.report.code);
  EXPECT_EQ(result.stderrText, outcome.standardError);
  EXPECT_EQ(result.stdoutText, outcome.standardOutput);
  EXPECT_EQ(testing::readFileBytes(statusFile), formatStatusReport(outcome.report));
}

// Verify-only skips the parameter-file check, so a sandbox with neither engine nor prm.bin still
// succeeds.
TEST(RoadProgramTest, VerifiesFixtureFramesWithoutEngineOrParameterFile) {
  ProgramSandbox sandbox({EngineCopy::None, false});
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  const auto result = sandbox.run(
      withFrames({"--verify-only", "--status-file", "s.txt", "--progress-file", "p.txt"}, frames));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutText,
            "[OK] Verified 4 Nikon Pixel Shift .NEF frames: NIKON Z8 (8256 × 5504, 14-bit .NEF)\n");
  EXPECT_EQ(result.stderrText, "");
  // A passing pre-flight adds a SUMMARY line after CODE and STATUS.
  EXPECT_EQ(testing::readFileBytes(sandbox.workPath("s.txt")),
            "CODE=0\nSTATUS=VERIFY_OK\nSUMMARY=NIKON Z8 (8256 × 5504, 14-bit .NEF)\n");
  // Only a merge keeps a progress file.
  EXPECT_FALSE(std::filesystem::exists(sandbox.workPath("p.txt")));
}

// --quiet keeps the summary in the outcome, and --no-precheck leaves the summary empty.
TEST(RoadProgramTest, VerifyOnlyHonoursQuietAndNoPrecheck) {
  ProgramSandbox sandbox({EngineCopy::None, false});
  const auto good = sandbox.writeFrames(8, testing::goodFrameBytes());
  // These four files are not raw files at all; they pass only because --no-precheck skips the
  // pre-flight check.
  const auto junk = sandbox.writeFrames(4, "not a raw file", "junk/j");
  struct Case {
    std::vector<std::string> arguments;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {withFrames({"--verify-only", "--quiet"}, good),
       outcomeFramesVerified(8, testing::kGoodFrameSummary, true)},
      {withFrames({"--verify-only", "--no-precheck"}, junk), outcomeFramesVerified(4, "", false)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
    auto arguments = testCase.arguments;
    // The status-file arguments go first so that the frame paths stay at the end.
    arguments.insert(arguments.begin(), {"--status-file", "s.txt"});
    expectOutcome(sandbox.run(arguments), testCase.expected, sandbox.workPath("s.txt"));
  }
  // With no summary the console line stops after "frames", with no colon.
  EXPECT_EQ(sandbox.run(withFrames({"--verify-only", "--no-precheck"}, junk)).stdoutText,
            "[OK] Verified 4 Nikon Pixel Shift .NEF frames\n");
}

// Each pre-flight refusal gives exit 3 in both verify-only and merge mode, and no output file is
// created.
TEST(RoadProgramTest, EveryPreflightFailureEndsWithExitThree) {
  using namespace testing;
  struct Case {
    const char* name;
    std::string oddFrame;
  };
  const std::vector<Case> cases = {
      {"not pixel shift", buildNef(notPixelShiftFrame())},
      {"already merged", buildNef(alreadyMergedFrame())},
      {"12-bit", buildNef(twelveBitFrame())},
      {"unreadable", unreadableBytes()},
      {"other model", buildNef(pixelShiftFrame("NIKON Z7_2", 8256, 5504))},
      {"other size", buildNef(pixelShiftFrame("NIKON Z8", 4128, 2752))},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ProgramSandbox sandbox;
    // Three good frames plus one odd frame make four, an allowed count, so the refusal can only
    // come from the pre-flight check.
    auto frames = sandbox.writeFrames(3, goodFrameBytes());
    frames.push_back(sandbox.writeWorkFile("frames/odd.NEF", testCase.oddFrame));
    // --force takes the merge road, where the pre-flight check still runs before planning, which
    // is why out.nefx must not exist afterwards.
    for (const char* mode : {"--verify-only", "--force"}) {
      const auto result =
          sandbox.run(withFrames({mode, "-o", "out.nefx", "--status-file", "s.txt"}, frames));
      const std::string prefix = "[ERROR] Pre-flight Pixel Shift metadata validation failed:\n";
      // The message is stderr with the prefix and the final newline removed; it is fed back into
      // outcomePreflightFailed, so the exact wording is not pinned here, only that console and
      // status file agree on it.
      ASSERT_EQ(result.stderrText.rfind(prefix, 0), 0u) << result.stderrText;
      const std::string message =
          result.stderrText.substr(prefix.size(), result.stderrText.size() - prefix.size() - 1);
      EXPECT_FALSE(message.empty());
      expectOutcome(result, outcomePreflightFailed(message), sandbox.workPath("s.txt"));
      // A summary is written only when the pre-flight check passes.
      EXPECT_EQ(testing::readFileBytes(sandbox.workPath("s.txt")).find("SUMMARY="),
                std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(sandbox.workPath("out.nefx")));
    }
  }
}

TEST(RoadProgramTest, VerifiesFourCopiesOfARealZrFrame) {
  const auto real = testing::sharedDir() / "real-nef" / "ZR.NEF";
  // The real sample is optional; without it the test is skipped rather than failed.
  if (!std::filesystem::is_regular_file(real)) GTEST_SKIP() << "no sample " << real;
  ProgramSandbox sandbox({EngineCopy::None, false});
  // writeFrames gives four frames the pre-flight check accepts, unlike the plain copies in the
  // next test.
  const auto frames = sandbox.writeFrames(4, testing::readFileBytes(real));
  const auto result = sandbox.run(withFrames({"--verify-only"}, frames));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutText,
            "[OK] Verified 4 Nikon Pixel Shift .NEF frames: NIKON ZR (6064 × 4040, 14-bit .NEF)\n");
}

// Copied as it is, the frame is one shot four times, which no merge can use.
TEST(RoadProgramTest, RefusesOneRealZrFrameCopiedFourTimesAsARepeatedShot) {
  const auto real = testing::sharedDir() / "real-nef" / "ZR.NEF";
  if (!std::filesystem::is_regular_file(real)) GTEST_SKIP() << "no sample " << real;
  ProgramSandbox sandbox({EngineCopy::None, false});
  std::vector<std::string> frames;
  for (const char* name : {"a.NEF", "b.NEF", "c.NEF", "d.NEF"}) {
    frames.push_back(sandbox.writeWorkFile(name, testing::readFileBytes(real)));
  }
  const auto result = sandbox.run(withFrames({"--verify-only"}, frames));
  // Exit 3, as with every other pre-flight refusal.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.stderrText.find("检测到 3 张照片与前面的照片是同一次连拍中的同一帧"),
            std::string::npos)
      << result.stderrText;
  // The last of the four copies is named in the message.
  EXPECT_NE(result.stderrText.find("d.NEF [第 "), std::string::npos) << result.stderrText;
}

TEST(RoadProgramTest, RefusesFourCopiesOfARealZ50IIFrameNamingEach) {
  const auto real = testing::sharedDir() / "real-nef" / "Z50II.NEF";
  if (!std::filesystem::is_regular_file(real)) GTEST_SKIP() << "no sample " << real;
  ProgramSandbox sandbox({EngineCopy::None, false});
  const auto frames = sandbox.writeFrames(4, testing::readFileBytes(real));
  const auto result = sandbox.run(withFrames({"--verify-only"}, frames));
  // A refusal writes nothing to stdout, and each frame is named with its model.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.stdoutText, "");
  for (const char* name : {"f01.NEF", "f02.NEF", "f03.NEF", "f04.NEF"}) {
    EXPECT_NE(result.stderrText.find(std::string(name) + " (NIKON Z50_2)"), std::string::npos)
        << result.stderrText;
  }
}

TEST(RoadProgramTest, MissingParameterFileIsReportedBeforeTheInputs) {
  struct Case {
    const char* name;
    bool emptyFile;
    bool folder;
  };
  const std::vector<Case> cases = {
      {"missing", false, false}, {"empty", true, false}, {"folder", false, true}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A scripted engine is copied in but no parameter file; each case then leaves the spot
    // missing, empty or a directory, and all three report as missing.
    ProgramSandbox sandbox({EngineCopy::Scripted, false});
    const auto parameterFile = sandbox.binFolder() / "prm.bin";
    // The temporary stream creates an empty file and closes it at the end of the statement.
    if (testCase.emptyFile) std::ofstream(parameterFile, std::ios::binary);
    if (testCase.folder) std::filesystem::create_directory(parameterFile);
    // The input is missing too, and the count is wrong: prm.bin comes first all the same.
    const auto result = sandbox.run({"-o", "out.nefx", "--status-file", "s.txt", "missing.NEF"});
    expectOutcome(result, outcomeParameterFileMissing(pathToUtf8(parameterFile)),
                  sandbox.workPath("s.txt"));
    EXPECT_EQ(result.stderrText, "[ERROR] Required camera parameter file not found at:\n        " +
                                     pathToUtf8(parameterFile) + "\n");
  }
}

// The open engine's prm.bin carries a checksum: a damaged one is named before any input is
// looked at, instead of failing the merge with a message that blames the frames.
TEST(RoadProgramTest, DamagedParameterFileIsNamedBeforeTheInputs) {
  const std::string good =
      testing::readFileBytes(testing::programUnderTest().parent_path() / "prm.bin");
  // The check asserts the expected header so that every damaged case starts from a real parameter
  // file.
  ASSERT_EQ(good.rfind("ZPRM", 0), 0u);
  std::string flipped = good;
  // XOR with 0x55 always changes the byte, so the middle byte is sure to differ.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  };
  // "cut short" drops the last 7 bytes; "header only" keeps the first 12.
  const std::vector<Case> cases = {{"intact", good, false},
                                   {"one byte changed", flipped, true},
                                   {"cut short", good.substr(0, good.size() - 7), true},
                                   {"header only", good.substr(0, 12), true}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ProgramSandbox sandbox({EngineCopy::Scripted, false});
    const auto parameterFile = sandbox.binFolder() / "prm.bin";
    std::ofstream(parameterFile, std::ios::binary) << testCase.bytes;
    const auto result = sandbox.run({"-o", "out.nefx", "--status-file", "s.txt", "missing.NEF"});
    if (!testCase.damaged) {
      // An intact file lets the run go on to input collection, which fails on missing.NEF with
      // exit 2.
      EXPECT_EQ(result.exitCode, 2);  // on to the inputs
      continue;
    }
    expectOutcome(result, outcomeParameterFileDamaged(pathToUtf8(parameterFile)),
                  sandbox.workPath("s.txt"));
    EXPECT_EQ(result.stderrText,
              "[ERROR] Camera parameter file is damaged: " + pathToUtf8(parameterFile) + "\n");
  }
}

// Only 4, 8, 16 or 32 frames are accepted.
TEST(RoadProgramTest, RefusesFrameCountsOtherThanFourEightSixteenThirtyTwo) {
  ProgramSandbox sandbox;
  const auto twelve = sandbox.writeFrames(12, testing::goodFrameBytes());
  struct Case {
    std::vector<std::string> arguments;
    std::uint32_t count;
  };
  const std::vector<Case> cases = {
      {withFrames({"-o", "out.nefx"}, twelve), 12},
      {{"-o", "out.nefx"}, 0},
      {{"--verify-only", "-d", sandbox.workPath("")}, 0},  // a folder without .NEF files
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.count);
    auto arguments = testCase.arguments;
    arguments.insert(arguments.begin(), {"--status-file", "s.txt"});
    expectOutcome(sandbox.run(arguments), outcomeWrongFrameCount(testCase.count),
                  sandbox.workPath("s.txt"));
  }
}

TEST(RoadProgramTest, InputsThatCannotBeUsedEndTheRun) {
  ProgramSandbox sandbox({EngineCopy::None, false});
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  // a_file.txt exists, so -d on it tests a file given as a folder; it is reported the same as a
  // missing folder.
  sandbox.writeWorkFile("a_file.txt", "");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"folder is a file", {"-d", "a_file.txt"}, outcomeInputFolderMissing("a_file.txt")},
      {"folder missing", {"--input-dir", "nowhere"}, outcomeInputFolderMissing("nowhere")},
      {"list missing",
       {"--input-list", "nolist.txt"},
       outcomeInputListUnreadable("Failed to open --input-list file: nolist.txt")},
      // The second of four is missing: the later ones are not looked at.
      {"second positional missing",
       {frames[0], "gone.NEF", "also_gone.NEF", frames[3]},
       outcomeInputFrameNotFound("gone.NEF")},
      {"positional folder", {"frames"}, outcomeInputFrameNotFound("frames")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto arguments = testCase.arguments;
    arguments.insert(arguments.begin(), {"--verify-only", "--status-file", "s.txt"});
    expectOutcome(sandbox.run(arguments), testCase.expected, sandbox.workPath("s.txt"));
  }
}

TEST(RoadProgramTest, ListFileEntriesAreCleanedAndMadeAbsoluteAgainstTheWorkingFolder) {
  ProgramSandbox sandbox({EngineCopy::None, false});
  sandbox.writeFrames(4, testing::goodFrameBytes());
  // The list starts with a byte-order mark, mixes CRLF, LF and a stray CR, has blank lines and no
  // final newline; its entries resolve against the working folder, not the list's own lists/
  // folder.
  sandbox.writeWorkFile("lists/frames.txt",
                        "\xEF\xBB\xBF"
                        "frames/f01.NEF\r\n\r\nframes/f02.NEF\r\n\n"
                        "frames/f03.NEF\r\r\nframes/f04.NEF");
  const auto result = sandbox.run({"--verify-only", "--input-list", "lists/frames.txt"});
  // All four entries survive the cleaning, so the count is an allowed 4 and the usual summary
  // follows.
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stdoutText,
            outcomeFramesVerified(4, testing::kGoodFrameSummary, false).standardOutput);
}

}  // namespace
}  // namespace zelvatrin
