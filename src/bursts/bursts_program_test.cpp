#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/bursts_fixtures.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::bursts {
namespace {

using zelvatrin::testing::ProgramResult;

// zelvatrin-bursts as built, beside the zelvatrin, open engine and prm.bin it runs.
class BurstsProgram : public ::testing::Test {
 protected:
  ProgramResult run(const std::vector<std::string>& arguments) {
    ProgramResult result =
        zelvatrin::testing::runProgram(pathFromUtf8(ZELVATRIN_BURSTS_PATH), arguments, temp.path());
    result.stdoutText = zelvatrin::testing::withLfLineEnds(result.stdoutText);
    result.stderrText = zelvatrin::testing::withLfLineEnds(result.stderrText);
    return result;
  }

  // Three generated bursts (the second cut short) among a single shot, a broken .NEF and a text
  // file.
  std::string cardWithNoise() {
    const std::filesystem::path card = temp.file("卡 card");
    testing::writeGeneratedBurst(card, 1);
    testing::writeGeneratedBurst(card, 10, 4, 2);
    testing::writeGeneratedBurst(card, 20, 8);
    temp.write("卡 card/SINGLE_0100.NEF", testing::singleShotFrame());
    temp.write("卡 card/broken.NEF", "not a raw file");
    temp.write("卡 card/notes.txt", "shot list");
    return pathToUtf8(card);
  }

  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(pathFromUtf8(folder))) return names;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(folder))) {
      names.push_back(pathToUtf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  zelvatrin::testing::TempDir temp;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(BurstsProgram, ListsTheCardAsATableAndAsJson) {
  const std::string card = cardWithNoise();
  const ProgramResult table = run({card});
  EXPECT_EQ(table.exitCode, 0) << table.stderrText;
  EXPECT_TRUE(contains(table.stdoutText, "First frame")) << table.stdoutText;
  EXPECT_TRUE(contains(
      table.stdoutText,
      "DSC_0010.NEF  NIKON Z 8  3       160 x 120  1,3-4  incomplete: missing shot 2 of 4\n"))
      << table.stdoutText;
  EXPECT_TRUE(
      contains(table.stdoutText, "DSC_0020.NEF  NIKON Z 8  8       160 x 120  1-8    complete 8\n"))
      << table.stdoutText;
  EXPECT_TRUE(contains(
      table.stdoutText,
      "3 bursts (2 complete), 1 single shot skipped, 1 unreadable or merged file skipped\n"))
      << table.stdoutText;
  const ProgramResult json = run({"--json", card});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_TRUE(
      contains(json.stdoutText, "\"first\":\"DSC_0001.NEF\",\"camera\":\"NIKON Z 8\",\"frames\":4"))
      << json.stdoutText;
  EXPECT_TRUE(contains(json.stdoutText, "\"verdict\":\"incomplete\",\"missing\":[2]"))
      << json.stdoutText;
  EXPECT_TRUE(contains(json.stdoutText, "\"singleShots\":1,\"otherFiles\":1}")) << json.stdoutText;
}

TEST_F(BurstsProgram, WritesOneInputListPerCompleteBurst) {
  const std::string card = cardWithNoise();
  const std::string lists = pathToUtf8(temp.file("列表"));
  const ProgramResult result = run({card, "--lists", lists});
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(filesIn(lists), (std::vector<std::string>{"DSC_0001.txt", "DSC_0020.txt"}));
  const std::string text = zelvatrin::testing::readFileBytes(pathFromUtf8(lists) / "DSC_0001.txt");
  const std::string expected = pathToUtf8(pathFromUtf8(card) / "DSC_0001.NEF") + "\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(BurstsProgram, BadCommandLinesAndMissingFolders) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string stderrPart;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"--bogus"}, 2, "[ERROR] Unknown option: --bogus\n"},
      {{"nowhere"}, 2, "[ERROR] folder not found: nowhere\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stderrPart);
    const ProgramResult result = run(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(contains(result.stderrText, c.stderrPart)) << result.stderrText;
    if (c.exitCode != 2 || c.arguments[0] == "--bogus") {
      EXPECT_TRUE(contains(result.stdoutText, "usage: "));
    }
  }
}

TEST_F(BurstsProgram, MergesExactlyTheCompleteBursts) {
  const std::string card = cardWithNoise();
  const std::string out = pathToUtf8(temp.file("merged"));
  const ProgramResult result = run({card, "--merge", out, "--no-ca-correction"});
  EXPECT_EQ(result.exitCode, 0) << result.stdoutText << result.stderrText;
  // The plan and the job records live in a hidden folder beside the outputs.
  EXPECT_EQ(filesIn(out),
            (std::vector<std::string>{".zelvatrin-bursts", "DSC_0001.nefx", "DSC_0020.nefx"}));
  EXPECT_TRUE(contains(result.stdoutText, "burst 1/2: DSC_0001.NEF, 4 frames -> "))
      << result.stdoutText;
  EXPECT_TRUE(contains(result.stdoutText, "burst 2/2: merged\n")) << result.stdoutText;
  EXPECT_TRUE(contains(result.stdoutText, "2 merged, 0 refused, 0 failed\n")) << result.stdoutText;
  // Run again: nothing is merged twice, and the batch counts as done.
  const ProgramResult again = run({card, "--merge", out, "--no-ca-correction"});
  EXPECT_EQ(again.exitCode, 0) << again.stdoutText << again.stderrText;
  EXPECT_TRUE(contains(again.stdoutText, "burst 2/2: already merged ")) << again.stdoutText;
  EXPECT_TRUE(contains(again.stdoutText, "2 merged, 0 refused, 0 failed\n")) << again.stdoutText;
}

TEST_F(BurstsProgram, ReportsARefusalWithZelvatrinsReason) {
  const std::filesystem::path card = temp.file("card");
  testing::writeGeneratedBurst(card, 1);
  temp.write("merged/DSC_0001.nefx", "an earlier result");
  const std::string out = pathToUtf8(temp.file("merged"));
  const ProgramResult table = run({pathToUtf8(card), "--merge", out, "-q"});
  EXPECT_EQ(table.exitCode, 1);
  EXPECT_TRUE(contains(table.stdoutText, "refused  WRITE_ERROR: ")) << table.stdoutText;
  EXPECT_TRUE(contains(table.stdoutText, "0 merged, 1 refused, 0 failed\n")) << table.stdoutText;
  const ProgramResult json = run({pathToUtf8(card), "--merge", out, "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(
      contains(json.stdoutText,
               "\"merge\":{\"result\":\"refused\",\"exitCode\":2,\"status\":\"WRITE_ERROR\""))
      << json.stdoutText;
  EXPECT_EQ(zelvatrin::testing::readFileBytes(pathFromUtf8(out) / "DSC_0001.nefx"),
            "an earlier result");
}

TEST_F(BurstsProgram, AnInterruptStopsAfterTheCurrentBurst) {
  if (zelvatrin::testing::runningUnderWine())
    GTEST_SKIP() << "Wine does not deliver console interrupts to a child";
  const std::filesystem::path card = temp.file("card");
  for (std::uint32_t first : {1u, 40u, 80u})
    testing::writeGeneratedBurst(card, first, 16, 0, 400, 300);
  const std::string out = pathToUtf8(temp.file("merged"));
  zelvatrin::testing::RunningProgram child = zelvatrin::testing::startProgram(
      {pathFromUtf8(ZELVATRIN_BURSTS_PATH), {pathToUtf8(card), "--merge", out}, temp.path(), {}});
  ASSERT_TRUE(child.started());
  // Once the first burst is merged, so that the run below has one to skip.
  const std::filesystem::path firstRecord =
      pathFromUtf8(out) / ".zelvatrin-bursts" / "status" / "DSC_0001.job";
  for (int i = 0;
       i < 500 && !contains(zelvatrin::testing::readFileBytes(firstRecord), "RESULT=merged"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  child.sendInterrupt();
  const ProgramResult result = child.wait();
  EXPECT_EQ(result.exitCode, 130) << result.stdoutText << result.stderrText;
  EXPECT_TRUE(contains(result.stderrText, "[ABORTED] Stopped after the current burst.\n"))
      << result.stderrText;
  EXPECT_LT(filesIn(out).size(), 4u);
  EXPECT_TRUE(contains(result.stdoutText, "Merge summary")) << result.stdoutText;
  // The same command again (quiet now) finishes the rest and merges nothing twice.
  const ProgramResult resumed = run({pathToUtf8(card), "--merge", out, "-q"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.stdoutText << resumed.stderrText;
  EXPECT_TRUE(contains(resumed.stdoutText, "3 merged, 0 refused, 0 failed\n"))
      << resumed.stdoutText;
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{".zelvatrin-bursts", "DSC_0001.nefx",
                                                    "DSC_0040.nefx", "DSC_0080.nefx"}));
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> treeOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = pathToUtf8(std::filesystem::relative(entry.path(), folder));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Two bursts whose first frames share a name in two subfolders, an incomplete one and a single
// shot: a plan of two jobs, each run on its own, run again, and reported.
TEST_F(BurstsProgram, APlanRunsJobByJobAndReports) {
  const std::filesystem::path card = temp.file("card");
  testing::writeGeneratedBurst(card / "day 1", 1);
  testing::writeGeneratedBurst(card / "day 2", 1, 8);
  testing::writeGeneratedBurst(card / "day 2", 20, 4, 2);
  temp.write("card/SINGLE_0100.NEF", testing::singleShotFrame());
  const std::string plan = pathToUtf8(temp.file("plan"));
  const std::string out = pathToUtf8(temp.file("out"));
  const ProgramResult planned = run(
      {pathToUtf8(card), "-r", "--plan", plan, "--out", out, "--no-ca-correction", "--cpus", "1"});
  ASSERT_EQ(planned.exitCode, 0) << planned.stdoutText << planned.stderrText;
  EXPECT_TRUE(contains(planned.stdoutText, "Plan of 2 jobs written to ")) << planned.stdoutText;
  EXPECT_TRUE(contains(planned.stdoutText, "--joblog ")) << planned.stdoutText;
  const std::string table = zelvatrin::testing::readFileBytes(temp.file("plan/jobs.tsv"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
  EXPECT_TRUE(
      contains(table, "\t" + pathToUtf8(pathFromUtf8(out) / "day 2" / "DSC_0001.nefx") + "\t"))
      << table;
  const std::string sbatch = zelvatrin::testing::readFileBytes(temp.file("plan/slurm.sbatch"));
  EXPECT_TRUE(contains(sbatch, "#SBATCH --array=1-2\n#SBATCH --cpus-per-task=1\n")) << sbatch;
  EXPECT_EQ(zelvatrin::testing::readFileBytes(temp.file("plan/options.txt")),
            "--no-ca-correction\n");
  EXPECT_EQ(filesIn(pathToUtf8(temp.file("plan/lists"))),
            (std::vector<std::string>{"0001.txt", "0002.txt"}));

  const ProgramResult before = run({"--report", plan});
  EXPECT_EQ(before.exitCode, 1);
  EXPECT_TRUE(contains(before.stdoutText, "2 jobs: 0 merged, 0 refused, 0 failed, 2 not run\n"))
      << before.stdoutText;
  const ProgramResult first = run({"--run-job", plan, "2"});
  EXPECT_EQ(first.exitCode, 0) << first.stdoutText << first.stderrText;
  const std::filesystem::path record = temp.file("plan/status/day 2/DSC_0001.job");
  const std::string recordText = zelvatrin::testing::readFileBytes(record);
  EXPECT_TRUE(contains(recordText, "RESULT=merged\n")) << recordText;
  const ProgramResult second = run({"--run-job", plan, "2"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(contains(second.stdoutText, "job 2/2: already merged ")) << second.stdoutText;
  EXPECT_EQ(zelvatrin::testing::readFileBytes(record), recordText) << "merged twice";

  const ProgramResult half = run({"--report", plan, "--json"});
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_TRUE(
      contains(half.stdoutText,
               "\"totals\":{\"jobs\":2,\"merged\":1,\"refused\":0,\"failed\":0,\"notRun\":1}"))
      << half.stdoutText;
  EXPECT_EQ(run({"--run-job", plan, "1"}).exitCode, 0);
  const ProgramResult done = run({"--report", plan});
  EXPECT_EQ(done.exitCode, 0) << done.stdoutText;
  EXPECT_TRUE(contains(done.stdoutText, "day 1/DSC_0001  merged ")) << done.stdoutText;
  EXPECT_EQ(treeOf(pathFromUtf8(out)),
            (std::vector<std::string>{"day 1/DSC_0001.nefx", "day 2/DSC_0001.nefx"}));
  const ProgramResult beyond = run({"--run-job", plan, "3"});
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_TRUE(contains(beyond.stderrText, "the plan has 2 jobs, not 3")) << beyond.stderrText;
}

// An output that no record of this plan accounts for is left alone and named in the report.
TEST_F(BurstsProgram, AJobNeverOverwritesAnOutputItDidNotRecord) {
  const std::filesystem::path card = temp.file("card");
  testing::writeGeneratedBurst(card, 1);
  const std::string plan = pathToUtf8(temp.file("plan"));
  temp.write("plan/merged/DSC_0001.nefx", "an earlier result");
  ASSERT_EQ(run({pathToUtf8(card), "--plan", plan}).exitCode, 0);
  EXPECT_EQ(run({"--run-job", plan, "1"}).exitCode, 1);
  const ProgramResult report = run({"--report", plan});
  EXPECT_EQ(report.exitCode, 1);
  EXPECT_TRUE(contains(report.stdoutText, "refused  WRITE_ERROR")) << report.stdoutText;
  EXPECT_EQ(zelvatrin::testing::readFileBytes(temp.file("plan/merged/DSC_0001.nefx")),
            "an earlier result");
}

// The processes whose command line names `part` (Linux /proc); zombies have none.
std::vector<std::string> processesNaming(const std::string& part) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string text = zelvatrin::testing::readFileBytes(entry.path() / "cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (contains(text, part)) found.push_back(text);
  }
  return found;
}

// kill -9 of a job mid-merge (a preempted task, a power cut of the node): its zelvatrin ends
// with it, and the next run of the job merges without anything left in the way.
TEST_F(BurstsProgram, AKilledJobTakesItsMergeAlongAndRunsAgainCleanly) {
  if (zelvatrin::testing::runningUnderWine() || !std::filesystem::exists("/proc/self/cmdline"))
    GTEST_SKIP() << "reads Linux /proc and sends SIGKILL";
  const std::filesystem::path card = temp.file("card");
  testing::writeGeneratedBurst(card, 1, 16, 0, 400, 300);
  const std::string plan = pathToUtf8(temp.file("plan"));
  ASSERT_EQ(run({pathToUtf8(card), "--plan", plan}).exitCode, 0);
  zelvatrin::testing::RunningProgram job = zelvatrin::testing::startProgram(
      {pathFromUtf8(ZELVATRIN_BURSTS_PATH), {"--run-job", plan, "1"}, temp.path(), {}});
  ASSERT_TRUE(job.started());
  const std::string listPath = pathToUtf8(temp.file("plan/lists/0001.txt"));
  for (int i = 0; i < 100 && processesNaming("--input-list " + listPath).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  job.sendSignal(9);
  job.wait();
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = processesNaming("--input-list " + listPath).empty();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended) << "zelvatrin outlived the job that started it";
  const ProgramResult again = run({"--run-job", plan, "1"});
  EXPECT_EQ(again.exitCode, 0) << again.stdoutText << again.stderrText;
  EXPECT_EQ(filesIn(pathToUtf8(temp.file("plan/merged"))),
            std::vector<std::string>{"DSC_0001.nefx"});
  EXPECT_EQ(filesIn(pathToUtf8(temp.file("plan/status"))),
            (std::vector<std::string>{"DSC_0001.job", "DSC_0001.status"}));
}

}  // namespace
}  // namespace zelvatrin::bursts
