#include "bursts/job_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bursts/job_record.h"
#include "bursts/merge_driver.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::bursts {
namespace {

std::vector<PlannedJob> twoJobs() {
  PlannedJob first;
  first.number = 1;
  first.stem = "day 1/DSC_0001";
  first.listPath = "/plan/lists/0001.txt";
  first.outputs = {"/out/day 1/DSC_0001_01.nefx", "/out/day 1/DSC_0001_02.nefx"};
  first.statusPath = "/plan/status/day 1/DSC_0001.status";
  first.frames = 8;
  first.peakMiB = 420;
  first.outputBytes = 96000000;
  PlannedJob second = first;
  second.number = 2;
  second.stem = "DSC_0100";
  second.outputs = {"/out/DSC_0100.nefx"};
  return {first, second};
}

TEST(JobsTable, ReadsBackWhatItWrites) {
  const std::vector<PlannedJob> jobs = twoJobs();
  std::vector<PlannedJob> read;
  std::string error;
  ASSERT_TRUE(parseJobsTable(jobsTable(jobs), read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].outputs, jobs[0].outputs);
  EXPECT_EQ(read[0].stem, "day 1/DSC_0001");
  EXPECT_EQ(read[1].statusPath, jobs[1].statusPath);
  EXPECT_EQ(read[1].peakMiB, 420u);
  EXPECT_EQ(jobsTable(read), jobsTable(jobs));
}

TEST(JobsTable, RefusesADamagedTable) {
  const std::string good = jobsTable(twoJobs());
  const std::size_t secondRow = good.find("\n2\t") + 1;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no header", good.substr(good.find('\n') + 1)},
      {"a field missing", good.substr(0, good.rfind('\t')) + "\n"},
      {"numbers out of order", good.substr(0, secondRow) + "3" + good.substr(secondRow + 1)},
      {"a count that is not one", good.substr(0, secondRow) + "x" + good.substr(secondRow + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlannedJob> read;
    std::string error;
    EXPECT_FALSE(parseJobsTable(c.text, read, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(JobEstimates, FollowTheMeasuredMerges) {
  // README figures: 4 shots of 8256 x 5504 peak near 520 MiB, 16 shots near 1300 MiB.
  EXPECT_NEAR(static_cast<double>(estimatedPeakMiB(8256, 5504, 4, 1)), 520.0, 80.0);
  EXPECT_NEAR(static_cast<double>(estimatedPeakMiB(8256, 5504, 16, 1)), 1300.0, 100.0);
  EXPECT_EQ(estimatedOutputBytes(100, 100, 16, 1), 4u * 100 * 100 * 2);
  EXPECT_EQ(estimatedOutputBytes(100, 100, 16, 4), 4u * 100 * 100 * 2);
}

TEST(JobRecord, MergedOnlyForTheSameKeyWithEveryOutputAtItsSize) {
  const zelvatrin::testing::TempDir temp;
  const std::string output = pathToUtf8(temp.write("out.nefx", "12345"));
  JobRecord record;
  record.result = "merged";
  record.key = "k1";
  record.finished = "2026-12-14T19:30:00Z";
  record.outputs = {{output, 5}};
  const JobRecord read = parseJobRecord(jobRecordText(record));
  EXPECT_EQ(read.finished, record.finished);
  EXPECT_TRUE(recordShowsMerged(read, "k1"));
  EXPECT_FALSE(recordShowsMerged(read, "k2"));
  temp.write("out.nefx", "1234");
  EXPECT_FALSE(recordShowsMerged(read, "k1"));
  EXPECT_EQ(parseJobRecord("RESULT=merged\n").result, "") << "a record without its key";
}

TEST(MergeDriver, WithoutAStatusTheOutputsAndExitCodeDecide) {
  const zelvatrin::testing::TempDir temp;
  const std::string there = pathToUtf8(temp.write("a.nefx", "x"));
  const std::string missing = pathToUtf8(temp.file("b.nefx"));
  EXPECT_EQ(interpretRun(0, "", {there}).state, MergeState::Merged);
  EXPECT_EQ(interpretRun(0, "", {there, missing}).state, MergeState::Failed);
  EXPECT_EQ(interpretRun(1, "", {there}).state, MergeState::Failed);
  EXPECT_EQ(interpretRun(2, "CODE=2\nSTATUS=WRITE_ERROR\n", {there}).state, MergeState::Refused);
}

}  // namespace
}  // namespace zelvatrin::bursts
