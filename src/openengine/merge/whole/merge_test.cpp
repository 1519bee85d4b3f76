/*
 * Checks the merge's planning and arithmetic: the job plans expected for each split of inputs over
 * outputs, each reason planMerge gives for refusing frames, and the rounded, clamped values
 * mergeRows writes for one 4-shot tour over a 3x3 image.
 */
#include "openengine/merge/placement/job_plan.h"

#include <gtest/gtest.h>

#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {
namespace {

// Writes each frame as "input@dRow,dCol " in job order, so a whole job compares against one
// string.
std::string describe(const MergeJob& job) {
  std::string text;
  for (const auto& f : job.frames)
    text += std::to_string(f.inputIndex) + "@" + std::to_string(f.dRow) + "," +
            std::to_string(f.dCol) + " ";
  return text;
}

TEST(JobPlanTest, FrameModesBecomeToursAtWholePixelShifts) {
  // Four inputs form one 2x2 tour, and an 8-frame job adds the same tour two rows lower. With 32
  // inputs over 4 outputs, job k takes inputs 4k to 4k+3 and 16+4k to 16+4k+3. Splitting 8 into 4
  // or 5 into 1 must be refused.
  const struct {
    std::size_t inputs, outputs;
    std::vector<std::string> jobs;  // empty: refused
  } cases[] = {
      {4, 1, {"0@0,0 1@0,1 2@1,1 3@1,0 "}},
      {8, 1, {"0@0,0 1@0,1 2@1,1 3@1,0 4@2,0 5@2,1 6@3,1 7@3,0 "}},
      {8, 2, {"0@0,0 1@0,1 2@1,1 3@1,0 ", "4@0,0 5@0,1 6@1,1 7@1,0 "}},
      {16,
       4,
       {"0@0,0 1@0,1 2@1,1 3@1,0 ", "4@0,0 5@0,1 6@1,1 7@1,0 ", "8@0,0 9@0,1 10@1,1 11@1,0 ",
        "12@0,0 13@0,1 14@1,1 15@1,0 "}},
      {32,
       4,
       {"0@0,0 1@0,1 2@1,1 3@1,0 16@2,0 17@2,1 18@3,1 19@3,0 ",
        "4@0,0 5@0,1 6@1,1 7@1,0 20@2,0 21@2,1 22@3,1 23@3,0 ",
        "8@0,0 9@0,1 10@1,1 11@1,0 24@2,0 25@2,1 26@3,1 27@3,0 ",
        "12@0,0 13@0,1 14@1,1 15@1,0 28@2,0 29@2,1 30@3,1 31@3,0 "}},
      {8, 4, {}},
      {5, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " -> " + std::to_string(c.outputs));
    const auto plan = planJobs(c.inputs, c.outputs);
    // A refused split must come back as ok false with no jobs. The error text is printed only when
    // this check fails.
    ASSERT_EQ(plan.ok, !c.jobs.empty()) << plan.error;
    ASSERT_EQ(plan.jobs.size(), c.jobs.size());
    for (std::size_t j = 0; j < c.jobs.size(); ++j) EXPECT_EQ(describe(plan.jobs[j]), c.jobs[j]);
  }
  EXPECT_EQ(planJobs(32, 8).jobs.size(), 8u);
}

TEST(PixelShiftMergeTest, RefusesFramesThatCannotBeMerged) {
  CfaImage image{8, 6, std::vector<std::uint16_t>(48)};
  CfaImage other{8, 4, std::vector<std::uint16_t>(32)};
  // The green-only pair sees G at every (0, 0)-parity point but R and B at (0, 1), so the evenness
  // check fails before the unsampled one. A dCol of 9 spans more than the width of 8.
  const struct {
    const char* name;
    std::vector<PlacedFrame> frames;
    const char* error;
  } cases[] = {
      {"no frames", {}, "no frames"},
      {"sizes differ",
       {{&image, 0, 0}, {&other, 0, 1}, {&image, 1, 1}, {&image, 1, 0}},
       "differ in size"},
      {"green only", {{&image, 0, 1}, {&image, 1, 0}}, "evenly"},
      {"too small", {{&image, 0, 0}, {&image, 0, 9}, {&image, 1, 1}, {&image, 1, 0}}, "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = planMerge(c.frames);
    EXPECT_FALSE(plan.ok);
    EXPECT_NE(plan.error.find(c.error), std::string::npos) << plan.error;
  }
}

TEST(PixelShiftMergeTest, StoresRoundedMeansAndClampsBelowBlack) {
  // One 2x2 scene cell seen by the 4-shot tour: G1 = 1011 and G2 = 1010 over a black of
  // 1008 average to 2.5, stored rounded as 3; R below black clamps to 0.
  CfaImage a{3, 3, {1000, 1011, 1000, 1010, 1100, 1010, 1000, 1011, 1000}};
  const std::array<std::uint16_t, 4> black{1008, 1008, 1008, 1008};
  const std::vector<PlacedFrame> frames = {
      {&a, 0, 0, black}, {&a, 0, 1, black}, {&a, 1, 1, black}, {&a, 1, 0, black}};
  const auto plan = planMerge(frames);
  ASSERT_TRUE(plan.ok) << plan.error;
  // Two output rows of width 2 (the 3x3 image less its one-pixel span each way), with three values
  // per pixel.
  std::vector<std::uint16_t> out(2 * 2 * 3);
  mergeRows(frames, plan, 0, 2, out.data());
  // Output (0, 0) is scene (1, 1): B in frame 0, G2 in frame 1, R in frame 2, G1 in frame 3.
  EXPECT_EQ(out[0], 0);            // R from frame 2 at sensor (0,0): below black
  // G sums (2 + 3) * 16384 over a divisor of 2 * kUnitGain = 2^15, so (81920 + 16384) >> 15 = 3.
  EXPECT_EQ(out[1], 3);            // G: (3 + 2) / 2, rounded
  EXPECT_EQ(out[2], 1100 - 1008);  // B from frame 0 at sensor (1,1)
}

}  // namespace
}  // namespace zelvatrin::openengine
