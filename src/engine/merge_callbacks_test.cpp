#include <gtest/gtest.h>

#include "engine_abi/engine_api.h"
#include "engine/merge_callbacks.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::readFileBytes;
using testing::TempDir;

TEST(ProgressLine, DrawsTwentyEightCellsAndARightAlignedPercent) {
  struct Case {
    int job, jobs, percent;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, 0, "\r[Job 1/1] [----------------------------]   0%"},
      {2, 4, 50, "\r[Job 2/4] [##############--------------]  50%"},
      {1, 3, 99, "\r[Job 1/3] [###########################-]  99%"},
      {4, 4, 100, "\r[Job 4/4] [############################] 100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatProgressLine(c.job, c.jobs, c.percent), c.expected);
  }
}

TEST(ProgressCallback, ClampsValuesAndWritesTheOverallPercent) {
  struct Case {
    int jobs, job, percent;
    const char* record;
  };
  const Case cases[] = {
      {4, 2, 50, "37\t2\t4\n"},    {2, 2, 0, "50\t2\t2\n"},  {0, 0, -5, "0\t1\t1\n"},
      {-3, 7, 150, "100\t1\t1\n"}, {3, 9, 10, "70\t3\t3\n"}, {3, 1, 99, "33\t1\t3\n"},
  };
  TempDir dir;
  const auto progress = dir.file("progress.txt");
  const MergeCallbackSettings settings{true, pathToUtf8(progress), ""};
  const MergeCallbackScope scope(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_FALSE(engineProgressCallback(c.jobs, c.job, c.percent));
    EXPECT_EQ(readFileBytes(progress), c.record);
  }
}

// The settings reach the callbacks only while the merge's scope lasts.
TEST(ProgressCallback, OutsideAMergeTouchesNoFile) {
  TempDir dir;
  const auto progress = dir.file("progress.txt");
  {
    const MergeCallbackSettings settings{true, pathToUtf8(progress), ""};
    const MergeCallbackScope scope(settings);
    EXPECT_FALSE(engineProgressCallback(2, 1, 50));
  }
  EXPECT_FALSE(engineProgressCallback(2, 2, 50));
  EXPECT_EQ(readFileBytes(progress), "25\t1\t2\n");
}

TEST(WriteErrorCallback, RaisesTheFlagAndAlwaysAnswersTrue) {
  EXPECT_FALSE(memoryShortageReported());
  EXPECT_TRUE(engineWriteErrorCallback(28));
  EXPECT_TRUE(engineWriteErrorCallback(5));
  EXPECT_TRUE(writeErrorReported());
  EXPECT_FALSE(memoryShortageReported());
}

// Memory running out has a flag of its own: the disk is not to blame.
TEST(WriteErrorCallback, OutOfMemoryRaisesItsOwnFlag) {
  EXPECT_TRUE(engineWriteErrorCallback(kEngineOutOfMemoryCode));
  EXPECT_TRUE(memoryShortageReported());
}

// The cancel flag never goes back to false: every test that raises it belongs to this last
// suite, which gtest runs after the others when the whole binary runs in one process.
TEST(Cancellation, CancelFileStopsTheEngineAndFreezesTheRecord) {
  TempDir dir;
  const auto progress = dir.file("progress.txt");
  const auto cancel = dir.file("cancel");
  const MergeCallbackSettings settings{true, pathToUtf8(progress), pathToUtf8(cancel)};
  const MergeCallbackScope scope(settings);
  EXPECT_FALSE(engineProgressCallback(1, 1, 40));
  std::filesystem::create_directory(cancel);  // a folder counts as the cancel file
  EXPECT_TRUE(engineProgressCallback(1, 1, 60));
  std::filesystem::remove(cancel);
  EXPECT_TRUE(engineProgressCallback(1, 1, 80));  // once cancelled, always cancelled
  EXPECT_TRUE(cancelRequested());
  EXPECT_EQ(readFileBytes(progress), "40\t1\t1\n");
}

}  // namespace
}  // namespace zelvatrin
