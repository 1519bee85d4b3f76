// Output planning and the merge run of the built program, run as a child beside the
// scriptable test engine: refusals, output naming, success, failure, cancellation and the
// progress file.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/outcomes.h"
#include "app/output_side_files.h"
#include "testsupport/program_sandbox.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/text.h"
#include "report/status_report.h"
#include "testsupport/platform_checks.h"
#include "testsupport/shot_numbers.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::EngineCopy;
using testing::kGoodFrameSummary;
using testing::ProgramResult;
using testing::ProgramSandbox;
using testing::withFrames;
using Arguments = std::vector<std::string>;

// The stdout header for 16 frames into 4 outputs with no CA or software option given, matching
// formatMergeBanner(16, 4, true, "NX Studio 1.11").
const std::string kBanner16To4 =
    "Zelvatrin: Merging 16 .NEF frames -> 4 .NEFX output(s)\n"
    "  Lateral CA Correction : ON\n"
    "  Software TIFF Tag     : \"NX Studio 1.11\"\n";

// Checks the three places an outcome shows: the exit code equals the report's code, stderr equals
// the outcome's text exactly, and the status file holds the formatted report byte for byte.
void expectOutcome(const ProgramResult& result, const Outcome& outcome,
                   const std::string& statusFile) {
  EXPECT_EQ(result.exitCode, outcome.report.code);
  EXPECT_EQ(result.stderrText, outcome.standardError);
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(statusFile)), formatStatusReport(outcome.report));
}

// The values the test engine wrote down for one key of its record, in order.
std::vector<std::string> recorded(const std::string& recordFile, const std::string& key) {
  std::istringstream lines(testing::readFileBytes(pathFromUtf8(recordFile)));
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) {
    // The space after the key keeps "input" from matching "input_count 8"; a line holding just the
    // key (an empty value) is kept as an empty string by the next line.
    if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
    if (line == key) values.emplace_back();
  }
  return values;
}

bool exists(const std::string& utf8Path) { return pathExists(pathFromUtf8(utf8Path)); }

// The bytes of frame `number` as writeFrames writes the good frame: shot `number` of one burst.
std::string shot(std::size_t number) {
  // Frames are numbered from 1, so four[i] should hold shot(i + 1) as long as nothing has written
  // to it.
  return testing::withShotNumber(testing::goodFrameBytes(), static_cast<std::uint32_t>(number));
}

class MergeProgramTest : public ::testing::Test {
 protected:
  // Runs with a status file and returns what the program printed.
  ProgramResult run(Arguments arguments) {
    // The status file option goes first, ahead of each case's own options; its path is the one
    // status() returns.
    arguments.insert(arguments.begin(), {"--status-file", "s.txt"});
    return sandbox.run(arguments);
  }
  std::string status() const { return sandbox.workPath("s.txt"); }

  // gtest builds a new fixture for each test, so each test starts with an empty sandbox.
  ProgramSandbox sandbox;
};

TEST_F(MergeProgramTest, EveryPlanningRefusalHasItsOutcome) {
  const auto four = sandbox.writeFrames(4, testing::goodFrameBytes());
  // The second set goes under "sixteen/" so its names cannot clash with the four in the default
  // folder.
  const auto sixteen = sandbox.writeFrames(16, testing::goodFrameBytes(), "sixteen/s");
  sandbox.writeWorkFile("taken.nefx", "old");
  // Only the second split name exists beforehand, to show that each planned output is checked and
  // not just the first.
  sandbox.writeWorkFile("split_02.nefx", "old");
  // A plain file where the output's folder would have to be created.
  sandbox.writeWorkFile("a_file.txt", "");
  std::filesystem::create_directories(pathFromUtf8(sandbox.workPath("folder.nefx")));
  const std::string blockedFolder = sandbox.workPath("a_file.txt");
  // The expected text comes from the same createDirectoryChain call through that file, so the
  // wording follows whatever the platform reports.
  const std::string blockedText =
      errorDescription(createDirectoryChain(pathFromUtf8(blockedFolder)));
  struct Case {
    const char* name;
    Arguments arguments;
    Outcome expected;
  };
  const std::string s = kGoodFrameSummary;
  // The accepted runs elsewhere all give four frames per output (4→1, 8→2, 16→4, 32→8); 16 into 2
  // and 4 into 2 give eight and two frames per output and are refused.
  const std::vector<Case> cases = {
      {"no -o", withFrames({}, four), outcomeNoOutputPath(s)},
      {"split 1, two -o", withFrames({"--split", "1", "-o", "a", "-o", "b"}, four),
       outcomeSplitConflict(1, 2, s)},
      {"split 4, two -o", withFrames({"--split", "4", "-o", "a", "-o", "b"}, four),
       outcomeSplitConflict(4, 2, s)},
      {"16 split 2", withFrames({"--split", "2", "-o", "m.nefx"}, sixteen),
       outcomeUnsupportedFrameMode(16, 2, s)},
      {"16 two -o", withFrames({"-o", "a", "-o", "b"}, sixteen),
       outcomeUnsupportedFrameMode(16, 2, s)},
      {"4 split 2", withFrames({"--split", "2", "-o", "m.nefx"}, four),
       outcomeUnsupportedFrameMode(4, 2, s)},
      {"existing file", withFrames({"-o", "taken.nefx"}, four),
       outcomeOutputExists(sandbox.workPath("taken.nefx"), s)},
      {"existing folder", withFrames({"-o", "folder.nefx"}, four),
       outcomeOutputExists(sandbox.workPath("folder.nefx"), s)},
      {"existing second split name", withFrames({"--split", "4", "-o", "split.nefx"}, sixteen),
       outcomeOutputExists(sandbox.workPath("split_02.nefx"), s)},
      {"parent is a file", withFrames({"-o", "a_file.txt/out.nefx"}, four),
       outcomeOutputFolderNotCreated(blockedFolder, blockedText, s)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // All cases share one sandbox; each run rewrites s.txt, so only the current case's report is
    // compared.
    expectOutcome(run(testCase.arguments), testCase.expected, status());
  }
  // Outputs are checked one after another: the first split name's check passed.
  EXPECT_FALSE(exists(sandbox.workPath("split_01.nefx")));
}

TEST_F(MergeProgramTest, AnOutputThatIsAnInputFrameIsRefusedEvenWithForce) {
  const auto four = sandbox.writeFrames(4, testing::goodFrameBytes());
  // Link errors are kept, not thrown, so a file system without link support skips that case
  // instead of failing.
  std::error_code linkError;
  std::filesystem::create_symlink(pathFromUtf8(four[1]),
                                  pathFromUtf8(sandbox.workPath("link.nefx")), linkError);
  std::error_code hardLinkError;
  std::filesystem::create_hard_link(pathFromUtf8(four[2]),
                                    pathFromUtf8(sandbox.workPath("hard.nefx")), hardLinkError);
  struct Case {
    const char* name;
    std::string output;
    std::string shown;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"same path", four[0], four[0], true},
      {"other spelling", "frames/../frames/f04.NEF", four[3], true},
      {"symbolic link", "link.nefx", sandbox.workPath("link.nefx"), !linkError},
      {"hard link", "hard.nefx", sandbox.workPath("hard.nefx"), !hardLinkError},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (!testCase.usable) continue;  // the file system cannot make this link
    // --force allows overwriting an existing output but never an input frame.
    expectOutcome(run(withFrames({"--force", "-o", testCase.output}, four)),
                  outcomeOutputIsInput(testCase.shown, kGoodFrameSummary), status());
  }
  for (std::size_t i = 0; i < four.size(); ++i) {
    // Each frame still holds its own shot, so no refused run wrote to any of them.
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(four[i])), shot(i + 1));
  }
}

TEST_F(MergeProgramTest, OutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
  // Eight frames with two -o names give two outputs of four frames each, so two names reach the
  // collision check.
  const auto eight = sandbox.writeFrames(8, testing::goodFrameBytes());
  const std::string one = sandbox.writeWorkFile("one.dng", "old");
  std::error_code linkError;
  std::filesystem::create_hard_link(pathFromUtf8(one), pathFromUtf8(sandbox.workPath("two.dng")),
                                    linkError);
  struct Case {
    const char* name;
    Arguments outputs;
    std::string shown;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"same name twice",
       {"-o", "sub/same.dng", "-o", "sub/same.dng"},
       sandbox.workPath("sub/same.dng"),
       true},
      {"name and name.NEFX",
       {"-o", "sub/x", "-o", "sub/x.NEFX"},
       sandbox.workPath("sub/x.NEFX"),
       true},
      {"another spelling",
       {"-o", "sub/y.dng", "-o", "sub/../sub/y.dng"},
       sandbox.workPath("sub/y.dng"),
       true},
      {"hard link", {"-o", "one.dng", "-o", "two.dng"}, sandbox.workPath("two.dng"), !linkError},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (!testCase.usable) continue;  // the file system cannot make this link
    Arguments arguments = {"--force"};
    arguments.insert(arguments.end(), testCase.outputs.begin(), testCase.outputs.end());
    expectOutcome(run(withFrames(arguments, eight)),
                  outcomeOutputNamedTwice(testCase.shown, kGoodFrameSummary), status());
  }
  // The folder "sub" is absent, so the collision is found before any output folder is created.
  EXPECT_FALSE(exists(sandbox.workPath("sub")));  // refused before any folder was made
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(one)), "old");
}

TEST_F(MergeProgramTest, SideFilesNamingAFrameTheInputListOrAnOutputAreRefusedUnwritten) {
  const auto four = sandbox.writeFrames(4, testing::goodFrameBytes());
  const auto eight = sandbox.writeFrames(8, testing::goodFrameBytes(), "eight/e");
  const std::string old = sandbox.writeWorkFile("old.dng", "old");
  const std::string listed = four[0] + "\n" + four[1] + "\n" + four[2] + "\n" + four[3] + "\n";
  const std::string list = sandbox.writeWorkFile("list.txt", listed);
  struct Case {
    const char* name;
    Arguments arguments;
    std::string option;
    std::string typed;
  };
  // The user left out the status file's name, so --status-file took the first frame as its value
  // and only frames 2 to 4 remain as inputs.
  const Arguments forgotten(four.begin() + 1, four.end());  // the first frame became the name
  // A side file is refused when it names an input frame, the input list (in any spelling, even one
  // that does not exist yet) or any planned output, including a split's numbered name.
  const std::vector<Case> cases = {
      {"status file is an input", withFrames({"--status-file", four[2], "-o", "n.dng"}, four),
       "--status-file", four[2]},
      {"forgotten argument", withFrames({"-o", "n.dng", "--status-file", four[0]}, forgotten),
       "--status-file", four[0]},
      {"status file is the output",
       withFrames({"--force", "--status-file", "old.dng", "-o", "old.dng"}, four), "--status-file",
       "old.dng"},
      {"progress file is a new output",
       withFrames({"--progress-file", "n.dng", "-o", "n.dng"}, four), "--progress-file", "n.dng"},
      {"cancel file is a split output",
       withFrames({"--cancel-file", "m_02.dng", "--split", "2", "-o", "m.dng"}, eight),
       "--cancel-file", "m_02.dng"},
      {"progress file is an input of a check",
       withFrames({"--verify-only", "--progress-file", four[1]}, four), "--progress-file", four[1]},
      {"status file is the input list",
       {"--input-list", "list.txt", "--status-file", "list.txt", "-o", "n.dng"},
       "--status-file",
       "list.txt"},
      {"progress file is the input list, spelt otherwise",
       {"--verify-only", "--input-list", list, "--progress-file", "./list.txt"},
       "--progress-file",
       "./list.txt"},
      {"cancel file is the input list",
       {"--cancel-file", "list.txt", "--input-list", "list.txt", "-o", "n.dng"},
       "--cancel-file",
       "list.txt"},
      {"status file is an input list that is not there",
       {"--verify-only", "--input-list", "none.txt", "--status-file", "none.txt"},
       "--status-file",
       "none.txt"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto result = sandbox.run(testCase.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.stderrText,
              outcomeSideFileCollides(testCase.option, testCase.typed, "").standardError);
  }
  for (std::size_t i = 0; i < four.size(); ++i) {
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(four[i])), shot(i + 1));
  }
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(old)), "old");
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(list)), listed);
  // Naming a missing input list as the status file did not create it.
  EXPECT_FALSE(exists(sandbox.workPath("none.txt")));
  // Only a refused status file goes unwritten; it reports a refused progress file.
  const auto reported = run(withFrames({"--progress-file", four[3], "-o", "n.dng"}, four));
  EXPECT_EQ(reported.exitCode, 2);
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())),
            formatStatusReport(outcomeSideFileCollides("--progress-file", four[3], "").report));
  for (const char* never : {"n.dng", "m_01.dng", "m_02.dng"})
    EXPECT_FALSE(exists(sandbox.workPath(never))) << never;
}

TEST_F(MergeProgramTest, AnOutputMissingAfterTheEngineSaidTrueIsAWriteError) {
  const auto frames = sandbox.writeFrames(8, testing::goodFrameBytes());
  // The engine writes the first output only and still reports success.
  sandbox.setEngineScript("create 0 4\nreturn true\n");
  const auto result = run(withFrames({"--split", "2", "-o", "gone.dng"}, frames));
  // The missing file is named by the second planned output, gone_02.dng, not by its staged name.
  const Outcome expected = outcomeOutputMissing(sandbox.workPath("gone_02.dng"), kGoodFrameSummary);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())), formatStatusReport(expected.report));
  EXPECT_NE(result.stderrText.find(expected.standardError), std::string::npos) << result.stderrText;
  // No completion block is printed for a failed run.
  EXPECT_EQ(result.stdoutText.find("[DONE]"), std::string::npos);
  EXPECT_FALSE(exists(sandbox.workPath("gone_01.dng")));  // a new output of a failed run goes
}

struct NamingCase {
  const char* name;
  std::size_t frames;
  Arguments arguments;
  std::vector<std::string> outputs;  // relative to the working folder
};

TEST_F(MergeProgramTest, OutputNamesReachTheEngineAbsoluteAndNumbered) {
  const auto thirtyTwo = sandbox.writeFrames(32, testing::goodFrameBytes());
  const std::string record = sandbox.workPath("record.txt");
  sandbox.setEngineScript("record " + record + "\ncreate_all\n");
  // Names take _NN before the extension in split runs; a missing extension becomes .NEFX; other
  // extensions are kept; "./x" resolves to "x"; an explicit -o list keeps its given order.
  const std::vector<NamingCase> cases = {
      {"split 2 of 8", 8, {"--split", "2", "-o", "sub/a.nefx"}, {"sub/a_01.nefx", "sub/a_02.nefx"}},
      {"no extension split",
       8,
       {"--split", "2", "-o", "merge"},
       {"merge_01.NEFX", "merge_02.NEFX"}},
      {"split 8 of 32",
       32,
       {"--split", "8", "-o", "deep/er/t.nefx"},
       {"deep/er/t_01.nefx", "deep/er/t_02.nefx", "deep/er/t_03.nefx", "deep/er/t_04.nefx",
        "deep/er/t_05.nefx", "deep/er/t_06.nefx", "deep/er/t_07.nefx", "deep/er/t_08.nefx"}},
      {"split 1 no extension", 4, {"--split", "1", "-o", "out"}, {"out.NEFX"}},
      {"other extension kept", 4, {"-o", "./x/out.tif"}, {"x/out.tif"}},
      {"two explicit", 8, {"--split", "2", "-o", "b.nefx", "-o", "a"}, {"b.nefx", "a.NEFX"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case uses the first `frames` of the 32 written frames.
    const std::vector<std::string> inputs(thirtyTwo.begin(),
                                          thirtyTwo.begin() + static_cast<long>(testCase.frames));
    const auto result = run(withFrames(testCase.arguments, inputs));
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    std::vector<std::string> expected;
    for (const auto& output : testCase.outputs) expected.push_back(sandbox.workPath(output));
    // The engine writes beside each output under a name of the run's own; the outputs
    // appear when every one is complete.
    std::vector<std::string> staged;
    for (const auto& output : expected) staged.push_back(sideFilesOf(output).staged);
    // The engine is only ever given the staged names, in output order.
    EXPECT_EQ(recorded(record, "output"), staged);
    // After a successful run every requested output exists under its own name.
    for (const auto& output : expected) EXPECT_TRUE(exists(output)) << output;
    EXPECT_EQ(recorded(record, "input"), inputs);
    EXPECT_EQ(recorded(record, "input_count"), Arguments{std::to_string(testCase.frames)});
    EXPECT_EQ(recorded(record, "output_count"), Arguments{std::to_string(expected.size())});
    // The status report lists the absolute output paths in the same order.
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())),
              formatStatusReport(RunReport{0, "OK", kGoodFrameSummary, expected, ""}));
  }
}

// A path as a regular expression that matches just that text (Windows paths hold backslashes).
std::string literally(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // Each special character gets a backslash in front, so a dot in "a.nefx" matches only a dot.
  return std::regex_replace(text, special, R"(\$&)");
}

TEST_F(MergeProgramTest, TypicalPlugInRequestSucceeds) {
  const auto frames = sandbox.writeFrames(16, testing::goodFrameBytes());
  std::string list;
  // The list is written in reverse with CRLF line ends; the engine later receives that reversed
  // order with no carriage returns left.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) list += *it + "\r\n";
  sandbox.writeWorkFile("list.txt", list);
  const std::string record = sandbox.workPath("record.txt");
  // Progress lines are jobs, job and percent: job 1 at 50, job 2 at 0, job 4 at 100. Output 0 is
  // 3145728 bytes and prints as 3.00 MB; outputs 1 to 3 are written empty.
  sandbox.setEngineScript(
      "progress 4 1 50\nprogress 4 2 0\nprogress 4 4 100\ncreate 0 3145728\n"
      "create 1\ncreate 2\ncreate 3\nrecord " +
      record + "\nreturn true\n");
  const auto result = run({"-o", "merge.nefx", "--split", "4", "--input-list", "list.txt",
                           "--progress-file", "p.txt", "--cancel-file", "c.txt"});
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stderrText, "");
  std::vector<std::string> outputs;
  for (const char* name : {"merge_01.nefx", "merge_02.nefx", "merge_03.nefx", "merge_04.nefx"}) {
    outputs.push_back(sandbox.workPath(name));
  }
  const std::string bars =
      "\r[Job 1/4] [##############--------------]  50%"
      "\r[Job 2/4] [----------------------------]   0%"
      "\r[Job 4/4] [############################] 100%\n";
  // A result of 0 from rfind at position 0 means stdout starts with the banner and the bars.
  ASSERT_EQ(result.stdoutText.rfind(kBanner16To4 + bars + "[DONE] Completed in ", 0), 0u)
      << result.stdoutText;
  EXPECT_TRUE(std::regex_search(
      result.stdoutText,
      std::regex("\\[DONE\\] Completed in [0-9]+\\.[0-9]{2}s:\n  -> " + literally(outputs[0]) +
                 " \\(3\\.00 MB\\)\n  -> " + literally(outputs[1]) + " \\(0\\.00 MB\\)\n")));
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())),
            formatStatusReport(RunReport{0, "OK", kGoodFrameSummary, outputs, ""}));
  // Only the final record is left, since each record replaces the file's previous text.
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(sandbox.workPath("p.txt"))), "100\t4\t4\n");
  EXPECT_EQ(recorded(record, "input"), std::vector<std::string>(frames.rbegin(), frames.rend()));
  EXPECT_EQ(recorded(record, "software"), Arguments{"NX Studio 1.11"});
  EXPECT_EQ(recorded(record, "ca_correction"), Arguments{"true"});
}

TEST_F(MergeProgramTest, QuietSuccessPrintsNothing) {
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  // The write error comes before a true result, so the run still succeeds.
  sandbox.setEngineScript("progress 1 1 40\nwrite_error 3\ncreate_all\nreturn true\n");
  const auto result =
      run(withFrames({"--quiet", "-o", "q.nefx", "--progress-file", "p.txt"}, frames));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutText, "");
  // A reported write error does not change a true result, and is never silenced.
  EXPECT_EQ(result.stderrText,
            "\n[ERROR] PixelShiftCombine failed to write output .NEFX file (error_code=3). "
            "Check target directory permissions and free disk space.\n");
  // The progress file is kept up in quiet mode too, and the 40% record is replaced by the closing
  // record.
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(sandbox.workPath("p.txt"))), "100\t1\t1\n");
  EXPECT_EQ(
      testing::readFileBytes(pathFromUtf8(status())),
      formatStatusReport(RunReport{0, "OK", kGoodFrameSummary, {sandbox.workPath("q.nefx")}, ""}));
}

TEST(MergeProgramEngineTest, AnEngineThatDoesNotLoadEndsAfterBannerAndFirstRecord) {
  struct Case {
    EngineCopy engine;
    std::string loadError;
    // Half the library file is cut off so loading it fails with a system error code, which differs
    // between the platforms.
    bool cutShort = false;  // the library's second half is missing (an interrupted copy)
  };
  const std::vector<Case> cases = {
      {EngineCopy::None, "缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。"},
      {EngineCopy::WithoutEntryPoint, "合成引擎组件校验失败，请重新解压安装完整插件包。"},
      {EngineCopy::Scripted,
       std::string("无法加载合成引擎组件（错误码 ") + (testing::runningOnWindows() ? "193" : "8") +
           "）。",
       true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.loadError);
    ProgramSandbox sandbox({testCase.engine, true});
    if (testCase.cutShort) {
      const auto library = sandbox.binFolder() / engineLibraryFileName();
      // The file is truncated to half its size, so the library cannot load.
      std::filesystem::resize_file(library, std::filesystem::file_size(library) / 2);
    }
    const auto frames = sandbox.writeFrames(16, testing::goodFrameBytes());
    const auto result = sandbox.run(withFrames(
        {"--status-file", "s.txt", "--progress-file", "p.txt", "--split", "4", "-o", "m.nefx"},
        frames));
    expectOutcome(result, outcomeEngineNotLoaded(testCase.loadError, kGoodFrameSummary),
                  sandbox.workPath("s.txt"));
    // Only the banner reaches stdout, because the load fails after it has been printed.
    EXPECT_EQ(result.stdoutText, kBanner16To4);
    // The first record, written before the load, is the last one the run leaves.
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(sandbox.workPath("p.txt"))), "0\t1\t4\n");
  }
}

TEST_F(MergeProgramTest, FailedMergesRemoveOnlyNewOutputs) {
  const auto frames = sandbox.writeFrames(8, testing::goodFrameBytes());
  const std::string cancelFile = sandbox.workPath("cancel.flag");
  struct Case {
    const char* name;
    std::string script;
    Outcome expected;
    std::string progress;  // the last record written
  };
  const std::string s = kGoodFrameSummary;
  // The file's percent is over all jobs: job 1 of 2 at 30 gives (0 + 30) / 2 = 15. With no
  // progress calls, the first record "0\t1\t2" remains.
  const std::vector<Case> cases = {
      {"engine false", "progress 2 1 30\ncreate_all\nreturn false\n", outcomeEngineFailed(8, s),
       "15\t1\t2\n"},
      {"write error", "create_all\nwrite_error -7\nreturn false\n", outcomeOutputNotWritten(s),
       "0\t1\t2\n"},
      {"out of memory, after a write error",
       "create_all\nwrite_error 28\nwrite_error 12\nreturn false\n", outcomeOutOfMemory(8, s),
       "0\t1\t2\n"},
      {"cancel file",
       "progress 2 2 10\ncreate_all\nwrite_error 5\ntouch " + cancelFile +
           "\nprogress 2 2 20\nreturn true\n",
       outcomeMergeCancelled(s), "55\t2\t2\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case starts without the cancel file, so the one touched by an earlier case does not
    // cancel the next.
    std::filesystem::remove(pathFromUtf8(cancelFile));
    // Rewritten each time so every case starts with an existing second output; --force lets the
    // run plan over it.
    sandbox.writeWorkFile("m_02.nefx", "old");
    sandbox.setEngineScript(testCase.script);
    const auto result = run(withFrames({"--force", "--quiet", "--split", "2", "-o", "m.nefx",
                                        "--progress-file", "p.txt", "--cancel-file", "cancel.flag"},
                                       frames));
    EXPECT_EQ(result.exitCode, testCase.expected.report.code);
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())),
              formatStatusReport(testCase.expected.report));
    EXPECT_NE(result.stderrText.find(testCase.expected.standardError), std::string::npos)
        << result.stderrText;
    // The first output never existed before, and a failed run leaves it absent.
    EXPECT_FALSE(exists(sandbox.workPath("m_01.nefx")));
    // What was there before stays as it was: the engine wrote beside it.
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(sandbox.workPath("m_02.nefx"))), "old");
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(sandbox.workPath("p.txt"))), testCase.progress);
  }
}

TEST_F(MergeProgramTest, CancelFileNoticedMidRunPrintsTheAbortLines) {
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  const std::string cancelFile = sandbox.workPath("cancel.flag");
  sandbox.setEngineScript("progress 1 1 10\ncreate_all\ntouch " + cancelFile +
                          "\nprogress 1 1 20\nreturn true\n");
  const auto result = run(withFrames({"-o", "c.nefx", "--cancel-file", "cancel.flag"}, frames));
  const Outcome expected = outcomeMergeCancelled(kGoodFrameSummary);
  // 130 is the cancelled outcome's exit code, and without --quiet both abort lines reach stderr.
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())), formatStatusReport(expected.report));
  EXPECT_EQ(result.stderrText,
            "\n[WARN] Cancellation requested, aborting cleanly...\n"
            "[ABORTED] Pixel Shift merge cancelled by user.\n");
  EXPECT_FALSE(exists(sandbox.workPath("c.nefx")));
}

TEST_F(MergeProgramTest, InterruptSignalDuringTheEngineCallCancels) {
  if (testing::programUnderTest().extension() == ".exe") {
    GTEST_SKIP() << "the runner's Ctrl+Break needs a console shared with the child";
  }
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  const std::string marker = sandbox.workPath("engine_running");
  // The marker shows the engine call is under way; the script then waits for the cancel flag.
  sandbox.setEngineScript("create_all\ntouch " + marker +
                          "\nspin_until_cancelled 20000\nreturn true\n");
  // The keyboard's interrupt, a process manager's termination, a closed terminal's hang-up.
  const struct {
    const char* name;
    int signal;  // POSIX numbers; 0 = the keyboard's interrupt as the runner sends it
  } cases[] = {{"SIGINT", 0}, {"SIGTERM", 15}, {"SIGHUP", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pathFromUtf8(marker));
    auto child = sandbox.start(withFrames({"--status-file", "s.txt", "-o", "i.nefx"}, frames));
    ASSERT_TRUE(child.started());
    // Waits up to 15 s for the marker, then sends the interrupt either way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!exists(marker) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.signal == 0) {
      child.sendInterrupt();
    } else {
      child.sendSignal(c.signal);
    }
    const auto result = child.wait();
    // Each signal ends the run as a cancel, with the same status report and no output left behind.
    EXPECT_EQ(result.exitCode, 130) << result.stderrText;
    EXPECT_NE(result.stderrText.find("[ABORTED] Pixel Shift merge cancelled by user.\n"),
              std::string::npos);
    EXPECT_EQ(testing::readFileBytes(pathFromUtf8(status())),
              formatStatusReport(outcomeMergeCancelled(kGoodFrameSummary).report));
    EXPECT_FALSE(exists(sandbox.workPath("i.nefx")));
  }
}

TEST_F(MergeProgramTest, CaCorrectionAndSoftwareReachTheEngine) {
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  const std::string record = sandbox.workPath("record.txt");
  sandbox.setEngineScript("record " + record + "\ncreate_all\n");
  struct Case {
    Arguments options;
    std::string bannerTail;
    std::string software;
    std::string ca;
  };
  // The later --ca-correction overrides the earlier --no-ca-correction; an empty --software is
  // passed on as an empty string, which recorded() returns for a bare key.
  const std::vector<Case> cases = {
      {{"--no-ca-correction", "--software", "Studio Ä 2"},
       "  Lateral CA Correction : OFF\n  Software TIFF Tag     : \"Studio Ä 2\"\n",
       "Studio Ä 2",
       "false"},
      {{"--no-ca-correction", "--ca-correction", "--software", ""},
       "  Lateral CA Correction : ON\n  Software TIFF Tag     : \"\"\n",
       "",
       "true"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.bannerTail);
    auto arguments = testCase.options;
    // The first case has already written ca.nefx, so --force is needed for the second run to get
    // past the existing-output refusal.
    arguments.insert(arguments.end(), {"--force", "-o", "ca.nefx"});
    const auto result = run(withFrames(arguments, frames));
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    // With no progress calls, the banner is followed straight by the newline that ends the bar's
    // line, then the completion block.
    EXPECT_EQ(result.stdoutText.rfind("Zelvatrin: Merging 4 .NEF frames -> 1 .NEFX output(s)\n" +
                                          testCase.bannerTail + "\n[DONE] Completed in ",
                                      0),
              0u)
        << result.stdoutText;
    EXPECT_EQ(recorded(record, "software"), Arguments{testCase.software});
    EXPECT_EQ(recorded(record, "ca_correction"), Arguments{testCase.ca});
  }
}

TEST_F(MergeProgramTest, ProgressFileNeverShowsAPartialRecord) {
  const auto frames = sandbox.writeFrames(4, testing::goodFrameBytes());
  // Many progress calls make a reader likely to catch the file mid-update.
  sandbox.setEngineScript("progress_many 500 4\ncreate_all\n");
  const auto progressFile = pathFromUtf8(sandbox.workPath("p.txt"));
  std::atomic<bool> done{false};
  std::vector<std::string> odd;
  std::size_t reads = 0;
  std::thread reader([&] {
    // One whole record: percent 0 to 100, a tab, job 1 to 4, a tab, total 1 to 4 and a newline.
    const std::regex record("(100|[0-9]{1,2})\t[1-4]\t[1-4]\n");
    while (!done.load()) {
      const std::string text = testing::readFileBytes(progressFile);
      if (text.empty()) continue;  // not written yet
      ++reads;
      // Only the first five odd texts are kept, to keep the failure message short; odd and reads
      // are read by the main thread only after join.
      if (!std::regex_match(text, record) && odd.size() < 5) odd.push_back(text);
    }
  });
  const auto result =
      run(withFrames({"--quiet", "-o", "p.nefx", "--progress-file", "p.txt"}, frames));
  // The run is over; the reader stops on its next check of done.
  done = true;
  reader.join();
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_GT(reads, 0u);
  EXPECT_TRUE(odd.empty()) << ::testing::PrintToString(odd);
  // The final text is the closing record of a single-output run.
  EXPECT_EQ(testing::readFileBytes(progressFile), "100\t1\t1\n");
}

}  // namespace
}  // namespace zelvatrin
