#include "bursts/burst_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "bursts/burst_lists.h"
#include "bursts/burst_table.h"
#include "testsupport/bursts_fixtures.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::bursts {
namespace {

// A card folder with a Chinese name: two generated bursts (one cut short), two recorded
// bursts whose files interleave, single shots, a broken .NEF, other files, a subfolder.
class CardFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pathToUtf8(temp.file("摇摇乐 卡"));
    testing::writeGeneratedBurst(pathFromUtf8(root), 1);
    testing::writeGeneratedBurst(pathFromUtf8(root), 5, 4, 3);
    for (std::uint32_t shot = 1; shot <= 4; ++shot) {
      temp.write("摇摇乐 卡/ZZ_" + std::to_string(2 * shot - 1) + ".nef",
                 testing::recordedFrame(101, shot));
      temp.write("摇摇乐 卡/ZZ_" + std::to_string(2 * shot) + ".nef",
                 testing::recordedFrame(201, shot));
    }
    temp.write("摇摇乐 卡/SINGLE_1.NEF", testing::singleShotFrame());
    temp.write("摇摇乐 卡/SINGLE_2.NEF", testing::singleShotFrame());
    temp.write("摇摇乐 卡/broken.NEF", "not a raw file");
    temp.write("摇摇乐 卡/notes.txt", "shot list");
    temp.write("摇摇乐 卡/DSC_0001.JPG", "\xFF\xD8\xFF\xD9");
    testing::writeGeneratedBurst(pathFromUtf8(root) / pathFromUtf8("子文件夹"), 40);
  }

  std::vector<std::string> lines(bool recursive) {
    const FolderScan scan = scanFolder(root, recursive);
    EXPECT_EQ(scan.error, "");
    const BurstSurvey survey = groupBursts(scan.frames);
    std::vector<std::string> result;
    for (const Burst& burst : survey.bursts) {
      result.push_back(burst.frames.front()->displayName + " " + verdictText(burst));
    }
    result.push_back("single " + std::to_string(survey.singleShots) + ", other " +
                     std::to_string(survey.otherFiles));
    EXPECT_LT(scan.bytesRead, scan.frames.size() * 8u * 1024u);
    return result;
  }

  zelvatrin::testing::TempDir temp;
  std::string root;
};

TEST_F(CardFolder, ListsTheBurstsOfOneFolder) {
  const std::vector<std::string> expected{
      "DSC_0001.NEF complete 4", "DSC_0005.NEF incomplete: missing shot 3 of 4",
      "ZZ_1.nef complete 4", "ZZ_2.nef complete 4", "single 2, other 1"};
  EXPECT_EQ(lines(false), expected);
}

TEST_F(CardFolder, RecursiveListingWalksSubfolders) {
  const std::vector<std::string> found = lines(true);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[4], "子文件夹/DSC_0040.NEF complete 4");
}

TEST(FolderScan, AMissingFolderIsAnError) {
  const zelvatrin::testing::TempDir temp;
  const FolderScan scan = scanFolder(pathToUtf8(temp.file("nowhere")), false);
  EXPECT_NE(scan.error.find("folder not found"), std::string::npos);
  EXPECT_TRUE(hasNefExtension("a.NeF"));
  EXPECT_FALSE(hasNefExtension("a.nefx"));
}

}  // namespace
}  // namespace zelvatrin::bursts

namespace zelvatrin::bursts {
namespace {

// Frames of an older body (no burst record) in two subfolders that reuse file names:
// each run of four is a guessed burst, and their lists get names that do not clash.
TEST(FolderScan, OlderBodiesAreGuessedAndListNamesNeverClash) {
  const zelvatrin::testing::TempDir temp;
  for (const char* folder : {"a", "b"}) {
    for (int number = 21; number <= 24; ++number) {
      temp.write(std::string(folder) + "/DSC_00" + std::to_string(number) + ".NEF",
                 testing::unrecordedFrame());
    }
  }
  const FolderScan scan = scanFolder(pathToUtf8(temp.path()), true);
  const BurstSurvey survey = groupBursts(scan.frames);
  ASSERT_EQ(survey.bursts.size(), 2u);
  EXPECT_EQ(verdictText(survey.bursts[1]), "complete 4 (guess: no burst record)");
  EXPECT_EQ(burstNames(survey).stems, (std::vector<std::string>{"a/DSC_0021", "b/DSC_0021"}));
}

// A link back up the tree (self -> ., up -> ..) leads to folders already listed: each is
// read once, and the burst is found once.
TEST(FolderScan, LinkLoopsAreWalkedOnce) {
  const zelvatrin::testing::TempDir temp;
  testing::writeGeneratedBurst(temp.file("card/inner"), 1);
  std::error_code error;
  std::filesystem::create_directory_symlink(".", temp.file("card/self"), error);
  std::filesystem::create_directory_symlink("..", temp.file("card/inner/up"), error);
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  const FolderScan scan = scanFolder(pathToUtf8(temp.file("card")), true);
  EXPECT_EQ(scan.error, "");
  ASSERT_EQ(scan.frames.size(), 4u);
  EXPECT_EQ(scan.frames.front().displayName, "inner/DSC_0001.NEF");
  EXPECT_EQ(groupBursts(scan.frames).bursts.size(), 1u);
}

TEST(FolderScan, AStopRequestEndsTheWalk) {
  const zelvatrin::testing::TempDir temp;
  testing::writeGeneratedBurst(temp.file("card"), 1);
  const std::atomic<bool> stop{true};
  const FolderScan scan = scanFolder(pathToUtf8(temp.file("card")), true, &stop);
  EXPECT_EQ(scan.error, "cancelled");
  EXPECT_TRUE(scan.frames.empty());
}

}  // namespace
}  // namespace zelvatrin::bursts
