// The built program against other runs, dead runs and planted files: two real processes on
// one output, leftovers of a killed run, links at the names the program writes, outputs
// that are no files and frames that change under the merge.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/outcomes.h"
#include "app/output_side_files.h"
#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "report/status_report.h"
#include "testsupport/platform_checks.h"
#include "testsupport/program_sandbox.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::kGoodFrameSummary;
using testing::ProgramSandbox;
using testing::withFrames;
using Arguments = std::vector<std::string>;

// Judged by entryKind, not by opening the path, so a dangling link or a pipe counts as an entry
// too.
bool anyEntryAt(const std::string& utf8Path) {
  return entryKind(pathFromUtf8(utf8Path)) != EntryKind::None;
}

// Polls every 5 ms; after 30 s it gives up, so a run that never reaches its engine fails the test
// instead of hanging it.
bool waitFor(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!anyEntryAt(marker)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stream is closed at the end of the statement, so the file is complete before the next step,
// for example before a held run is released by the stop file.
void write(const std::string& path, const std::string& text) {
  std::ofstream(pathFromUtf8(path), std::ios::binary) << text;
}

std::string read(const std::string& path) { return testing::readFileBytes(pathFromUtf8(path)); }

// The names in the working folder that hold the program's name: side files of some run.
std::vector<std::string> sideFilesLeft(const ProgramSandbox& sandbox) {
  std::vector<std::string> left;
  // Recursive, so names inside folders the tests create are seen too; "zelvatrin-" catches every
  // name sideFilesOf makes, and ".partial" and ".tmp" catch the engine temporaries and the planted
  // .tmp names.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.workFolder())) {
    const std::string name = pathToUtf8(entry.path().filename());
    if (name.find("zelvatrin-") != std::string::npos ||
        name.find(".partial") != std::string::npos || name.find(".tmp") != std::string::npos) {
      left.push_back(name);
    }
  }
  return left;
}

class OutputSafetyProgramTest : public ::testing::Test {
 protected:
  // Four frames and one output match the 4-in, 1-out frame mode that planning accepts.
  void SetUp() override { frames = sandbox.writeFrames(4, testing::goodFrameBytes()); }
  // Starts a run whose engine writes its outputs, says so by a marker, then either waits
  // for the cancel file (or 30 s) and fails, or waits `seconds` and succeeds.
  testing::RunningProgram startHeld(const Arguments& arguments, int seconds = 0) {
    // With seconds = 3 the script ends "sleep 3000\nreturn true\n"; with 0 it spins up to 30000
    // until the cancel file appears, then reports failure.
    const std::string wait = seconds == 0
                                 ? "spin_until_cancelled 30000\nreturn false\n"
                                 : "sleep " + std::to_string(seconds * 1000) + "\nreturn true\n";
    sandbox.setEngineScript("create_all\ntouch " + marker + "\n" + wait);
    return sandbox.start(withFrames(arguments, frames));
  }
  ProgramSandbox sandbox;
  std::vector<std::string> frames;
  // Initialised after sandbox because members are built in declaration order; placed above
  // sandbox, this would call workPath on an unbuilt object.
  const std::string marker = sandbox.workPath("engine_running");
};

TEST_F(OutputSafetyProgramTest, ASecondRunOnTheSameOutputIsRefusedAndTouchesNothing) {
  const std::string output = sandbox.workPath("shared.dng");
  auto first =
      startHeld({"--status-file", "first.txt", "--cancel-file", "stop", "-o", "shared.dng"});
  ASSERT_TRUE(first.started());
  // Only once the marker exists has the first run claimed the output and written its staged file,
  // so the second run meets a held output.
  ASSERT_TRUE(waitFor(marker));

  // Both without and with -f: the busy refusal must win over force.
  for (const char* force : {"", "-f"}) {
    SCOPED_TRACE(force);
    Arguments arguments = {"--status-file", "second.txt", "-o", "shared.dng"};
    if (*force != '\0') arguments.insert(arguments.begin(), force);
    const auto second = sandbox.run(withFrames(arguments, frames));
    // The expected texts come from the same outcome and report functions the program uses, so
    // stderr and the status file are compared exactly.
    const Outcome busy = outcomeOutputBusy(output, kGoodFrameSummary);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.stderrText, busy.standardError);
    EXPECT_EQ(read(sandbox.workPath("second.txt")), formatStatusReport(busy.report));
  }
  // The first run's merge is untouched by the refused ones; cancelled, it leaves nothing.
  EXPECT_EQ(read(sideFilesOf(output).staged), "fake");
  write(sandbox.workPath("stop"), "");
  EXPECT_EQ(first.wait().exitCode, 130);
  // The cancelled run created no output and, as the next check shows, removed its side files.
  EXPECT_FALSE(anyEntryAt(output));
  EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
}

TEST_F(OutputSafetyProgramTest, AFileThatAppearsDuringTheMergeIsNeverReplacedOrRemoved) {
  const std::string output = sandbox.workPath("m.dng");
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    // Clears what the previous pass left; a stale marker would let waitFor return before the
    // engine runs.
    std::filesystem::remove(pathFromUtf8(marker));
    std::filesystem::remove(pathFromUtf8(output));
    std::filesystem::remove(pathFromUtf8(sandbox.workPath("stop")));
    auto run = startHeld({"--cancel-file", "stop", "-o", "m.dng"}, succeeds ? 3 : 0);
    ASSERT_TRUE(waitFor(marker));
    // Planted after the marker, i.e. after planning found the output free.
    write(output, "another program's file");
    write(sandbox.workPath("stop"), "");
    const auto ended = run.wait();
    // Succeeded: the commit finds the file and keeps it. Cancelled: the clean-up spares it.
    EXPECT_EQ(ended.exitCode, succeeds ? 2 : 130) << ended.stderrText;
    EXPECT_EQ(read(output), "another program's file");
    EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
  }
}

TEST_F(OutputSafetyProgramTest, SplitOutputsAreReplacedAllOrNone) {
  std::vector<std::string> outputs;
  // The four existing outputs are why -f is passed below.
  for (int i = 1; i <= 4; ++i) {
    outputs.push_back(sandbox.workPath("s_0" + std::to_string(i) + ".dng"));
    write(outputs.back(), "old");
  }
  // Sixteen frames for four outputs match the 16-in, 4-out mode; "s.dng" splits into s_01.dng to
  // s_04.dng.
  const auto sixteen = sandbox.writeFrames(16, testing::goodFrameBytes(), "sixteen/f");
  sandbox.setEngineScript("create_all\ntouch " + marker + "\nsleep 3000\nreturn true\n");
  auto run = sandbox.start(withFrames({"-f", "--split", "4", "-o", "s.dng"}, sixteen));
  ASSERT_TRUE(waitFor(marker));
  // The third output becomes something no rename can replace while the engine works.
  std::filesystem::remove(pathFromUtf8(outputs[2]));
  // A folder that holds an entry stands where s_03.dng was expected.
  std::filesystem::create_directories(pathFromUtf8(outputs[2]) / "in use");
  const auto ended = run.wait();
  EXPECT_EQ(ended.exitCode, 4) << ended.stderrText;
  // Indices 0, 1 and 3 are the outputs that still exist as files; each keeps its old content.
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(read(outputs[i]), "old") << outputs[i];
  EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
}

TEST_F(OutputSafetyProgramTest, AFrameChangedDuringTheMergeDiscardsIt) {
  auto run = startHeld({"--status-file", "s.txt", "-o", "m.dng"}, 3);
  ASSERT_TRUE(waitFor(marker));
  // Appended after the marker, so the frame differs from its stamp taken before the engine
  // started.
  std::ofstream(pathFromUtf8(frames[2]), std::ios::binary | std::ios::app) << "another burst";
  const auto ended = run.wait();
  const Outcome changed = outcomeFrameChanged(frames[2], kGoodFrameSummary);
  EXPECT_EQ(ended.exitCode, 3);
  // Line ends are normalised so the comparison holds on Windows too; the comparison starts at
  // "[ERROR]" because earlier lines may precede it.
  const std::string stderrText = testing::withLfLineEnds(ended.stderrText);
  EXPECT_EQ(stderrText.substr(stderrText.find("[ERROR]")), changed.standardError);
  EXPECT_EQ(read(sandbox.workPath("s.txt")), formatStatusReport(changed.report));
  EXPECT_FALSE(anyEntryAt(sandbox.workPath("m.dng")));
}

TEST_F(OutputSafetyProgramTest, WhatAKilledRunLeftIsClearedByTheNextRunOnTheOutput) {
  const std::string output = sandbox.workPath("m.dng");
  const OutputSideFiles side = sideFilesOf(output);
  // Both forms of engine temporary, the staged file and its temporary, the aside file and a stale
  // lock, each 1000 bytes.
  for (const auto& leftover : {output + ".partial", output + ".partial-2", side.staged,
                               side.staged + ".partial", side.aside, side.lock}) {
    write(leftover, std::string(1000, 'x'));
  }
  // No -f: the run succeeding shows these leftovers were cleared rather than treated as an
  // existing output or a busy lock.
  const auto result = sandbox.run(withFrames({"-o", "m.dng"}, frames));
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  // "fake" is what the sandbox engine's create_all writes, as the staged file in the first test
  // shows.
  EXPECT_EQ(read(output), "fake");
  EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
}

TEST_F(OutputSafetyProgramTest, LinksPlantedAtTheProgramsNamesAreNeverFollowed) {
  if (testing::runningOnWindows()) GTEST_SKIP() << "links need a privilege on Windows";
  const std::string output = sandbox.workPath("m.dng");
  const std::string victim = sandbox.writeWorkFile("victim.txt", "precious");
  std::error_code error;
  for (const auto& planted : {sandbox.workPath("s.txt.tmp"), sandbox.workPath("p.txt.tmp"),
                              sideFilesOf(output).staged, output + ".partial"}) {
    std::filesystem::create_symlink(pathFromUtf8(victim), pathFromUtf8(planted), error);
    // Skipped rather than failed where the file system refuses links.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  const auto result = sandbox.run(
      withFrames({"--status-file", "s.txt", "--progress-file", "p.txt", "-o", "m.dng"}, frames));
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  // The victim unchanged shows that no write at a planted name followed the link.
  EXPECT_EQ(read(victim), "precious");
  EXPECT_EQ(entryKind(pathFromUtf8(output)), EntryKind::Regular);
  EXPECT_EQ(entryKind(pathFromUtf8(sandbox.workPath("s.txt"))), EntryKind::Regular);
  EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
}

TEST_F(OutputSafetyProgramTest, AKilledRunLeavesNoEarlierReportBehind) {
  if (testing::runningOnWindows()) GTEST_SKIP() << "the runner kills only POSIX children";
  write(sandbox.workPath("s.txt"), "CODE=0\nSTATUS=OK\nOUTPUT=/another/burst.dng\n");
  auto run = startHeld({"--status-file", "s.txt", "-o", "m.dng"});
  ASSERT_TRUE(waitFor(marker));
  // SIGKILL cannot be caught, so the run does no clean-up; the absent report must have been
  // removed before the engine was reached.
  run.sendSignal(9);
  run.wait();
  EXPECT_FALSE(anyEntryAt(sandbox.workPath("s.txt")));
  // The next run on the output is not held up by what the killed one left.
  sandbox.setEngineScript("create_all\nreturn true\n");
  // An exit code of 0 shows the lock and other files the killed run left do not make the output
  // busy.
  EXPECT_EQ(sandbox.run(withFrames({"-o", "m.dng"}, frames)).exitCode, 0);
  EXPECT_EQ(sideFilesLeft(sandbox), std::vector<std::string>{});
}

TEST_F(OutputSafetyProgramTest, APipeAsOutputIsRefusedAtOnceEvenWithForce) {
  const std::string pipe = sandbox.workPath("pipe.dng");
  if (!testing::makeNamedPipe(pathFromUtf8(pipe))) GTEST_SKIP() << "no named pipes here";
  // Even with -f the pipe is refused without being opened.
  const auto result = sandbox.run(withFrames({"-f", "-o", "pipe.dng"}, frames));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.stderrText, outcomeOutputNotAFile(pipe, kGoodFrameSummary).standardError);
  // The pipe is still there as a pipe: it was neither replaced nor removed.
  EXPECT_EQ(entryKind(pathFromUtf8(pipe)), EntryKind::Other);
}

}  // namespace
}  // namespace zelvatrin
