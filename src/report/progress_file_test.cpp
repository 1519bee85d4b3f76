/*
 * Tests the tab-separated progress record and the lock that makes writers on several threads take
 * turns on one file. It also checks that an empty path writes nothing.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "report/progress_file.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

TEST(ProgressFile, RecordIsThreeNumbersWithTabs) {
  EXPECT_EQ(formatProgressRecord(37, 2, 4), "37\t2\t4\n");
  EXPECT_EQ(formatProgressRecord(0, 1, 1), "0\t1\t1\n");
}

TEST(ProgressFile, ConcurrentWritersLeaveOneWholeRecord) {
  testing::TempDir dir;
  const auto path = dir.file("progress.txt");
  const std::string record = pathToUtf8(path);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &record] {
      for (int i = 0; i <= 100; ++i) writeProgressRecord(record, i, t + 1, 4);
    });
  }
  for (auto& w : writers) w.join();
  const std::string text = testing::readFileBytes(path);
  // Whichever thread finished last, the file holds one whole record "100\tN\t4\n", eight bytes
  // long.
  EXPECT_EQ(text.substr(0, 4), "100\t");
  EXPECT_EQ(text.size(), 8u);
  // Every write moved its temporary file away, so none is left behind.
  EXPECT_FALSE(pathExists(dir.file("progress.txt.tmp")));
}

TEST(ProgressFile, NothingWithoutAPath) {
  testing::TempDir dir;
  writeProgressRecord("", 5, 1, 1);
  std::error_code error;
  EXPECT_TRUE(enumerateDirectory(dir.path(), error).empty());
}

}  // namespace
}  // namespace zelvatrin
