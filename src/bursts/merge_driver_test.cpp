/*
 * Checks interpretRun against status texts for each state: merged, refused through exit codes 3
 * and 2, failed, cancelled, and no status file at all. Each case compares the state and the
 * reason, and a final check confirms that OUTPUT= lines become the result's outputs.
 */
#include "bursts/merge_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvatrin::bursts {
namespace {

TEST(MergeDriver, ReadsWhatEachRunCameTo) {
  struct Case {
    int exitCode;
    std::string status;
    MergeState state;
    std::string reason;
  };
  const Case cases[] = {
      {0, "CODE=0\nSTATUS=OK\nSUMMARY=NIKON Z 8\nOUTPUT=/out/DSC_0001.nefx\n", MergeState::Merged,
       ""},
      {3, "CODE=3\nSTATUS=INVALID_INPUT\n---MESSAGE---\n检测到 1 张照片\n\n  • #1\n",
       MergeState::Refused, "INVALID_INPUT: 检测到 1 张照片"},
      {2, "CODE=2\nSTATUS=WRITE_ERROR\nSUMMARY=x\n---MESSAGE---\n目标输出文件已存在：/o",
       MergeState::Refused, "WRITE_ERROR: 目标输出文件已存在：/o"},
      {1, "CODE=1\nSTATUS=COMBINE_FAILED\n", MergeState::Failed, "COMBINE_FAILED"},
      {130, "CODE=130\nSTATUS=CANCELLED\n", MergeState::Cancelled, "CANCELLED"},
      {-1, "", MergeState::Failed, "zelvatrin ended with exit code -1 and wrote no status file"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its status text.
    SCOPED_TRACE(c.status);
    const MergeResult result = interpretRun(c.exitCode, c.status);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.reason, c.reason);
  }
  EXPECT_EQ(interpretRun(0, cases[0].status).outputs,
            (std::vector<std::string>{"/out/DSC_0001.nefx"}));
}

}  // namespace
}  // namespace zelvatrin::bursts
