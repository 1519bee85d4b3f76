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
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"DSC_0001.nefx", "DSC_0020.nefx"}));
  EXPECT_TRUE(contains(result.stdoutText, "burst 1/2: DSC_0001.NEF, 4 frames -> "))
      << result.stdoutText;
  EXPECT_TRUE(contains(result.stdoutText, "burst 2/2: merged\n")) << result.stdoutText;
  EXPECT_TRUE(contains(result.stdoutText, "2 merged, 0 refused, 0 failed\n")) << result.stdoutText;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  child.sendInterrupt();
  const ProgramResult result = child.wait();
  EXPECT_EQ(result.exitCode, 130) << result.stdoutText << result.stderrText;
  EXPECT_TRUE(contains(result.stderrText, "[ABORTED] Stopped after the current burst.\n"))
      << result.stderrText;
  EXPECT_LT(filesIn(out).size(), 3u);
  EXPECT_TRUE(contains(result.stdoutText, "Merge summary")) << result.stdoutText;
}

}  // namespace
}  // namespace zelvatrin::bursts
