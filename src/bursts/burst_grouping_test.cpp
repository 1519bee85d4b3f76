/*
 * Checks groupBursts on small hand-built folders. Each case lists frames and the expected summary
 * lines: one per burst, then the counts of single shots and other files. A second test checks
 * frame order within a burst and the two helper functions.
 */
#include "bursts/burst_grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bursts/burst_table.h"
#include "testsupport/bursts_fixtures.h"

namespace zelvatrin::bursts {
namespace {

using testing::frameFacts;
// Short names for the two statuses the cases use most.
constexpr FrameStatus kOk = FrameStatus::PixelShiftOk;
constexpr FrameStatus kNot = FrameStatus::NotPixelShift;

// "first frame, frame count, verdict" per burst, then the skipped counts.
std::vector<std::string> summary(const std::vector<ScannedFrame>& frames) {
  // Lines follow the survey's burst order, so each expected list also checks that order.
  const BurstSurvey survey = groupBursts(frames);
  std::vector<std::string> lines;
  for (const Burst& burst : survey.bursts) {
    lines.push_back(burst.frames.front()->displayName + " " + std::to_string(burst.frames.size()) +
                    " " + verdictText(burst));
  }
  lines.push_back("single " + std::to_string(survey.singleShots) + ", other " +
                  std::to_string(survey.otherFiles));
  return lines;
}

TEST(BurstGrouping, VerdictsPerFolder) {
  struct Case {
    const char* name;
    std::vector<ScannedFrame> frames;
    std::vector<std::string> expected;
  };
  // Each case drives one path: two records whose frames interleave, a gap in shots, five shots
  // rounding up to eight, a repeated shot, one frame of another width, frames without pixel shift
  // beside single shots and an unreadable file, and frames given shot 0 that fall to guessed runs.
  const Case cases[] = {
      {"interleaved bursts are told apart by their records",
       {frameFacts("DSC_0001.NEF", kOk, 1, 1), frameFacts("DSC_0002.NEF", kOk, 5, 1),
        frameFacts("DSC_0003.NEF", kOk, 1, 2), frameFacts("DSC_0004.NEF", kOk, 5, 2),
        frameFacts("DSC_0005.NEF", kOk, 1, 3), frameFacts("DSC_0006.NEF", kOk, 5, 3),
        frameFacts("DSC_0007.NEF", kOk, 1, 4), frameFacts("DSC_0008.NEF", kOk, 5, 4)},
       {"DSC_0001.NEF 4 complete 4", "DSC_0002.NEF 4 complete 4", "single 0, other 0"}},
      {"a missing shot is named",
       {frameFacts("A.NEF", kOk, 9, 1), frameFacts("B.NEF", kOk, 9, 2),
        frameFacts("D.NEF", kOk, 9, 4)},
       {"A.NEF 3 incomplete: missing shot 3 of 4", "single 0, other 0"}},
      {"five shots are an 8-shot burst cut short",
       {frameFacts("A1.NEF", kOk, 9, 1), frameFacts("A2.NEF", kOk, 9, 2),
        frameFacts("A3.NEF", kOk, 9, 3), frameFacts("A4.NEF", kOk, 9, 4),
        frameFacts("A5.NEF", kOk, 9, 5)},
       {"A1.NEF 5 incomplete: missing shots 6, 7, 8 of 8", "single 0, other 0"}},
      {"a shot held twice",
       {frameFacts("A1.NEF", kOk, 9, 1), frameFacts("A2.NEF", kOk, 9, 2),
        frameFacts("A2b.NEF", kOk, 9, 2), frameFacts("A3.NEF", kOk, 9, 3),
        frameFacts("A4.NEF", kOk, 9, 4)},
       {"A1.NEF 5 repeated shot 2", "single 0, other 0"}},
      {"mixed sizes",
       {frameFacts("A1.NEF", kOk, 9, 1), frameFacts("A2.NEF", kOk, 9, 2, 8256),
        frameFacts("A3.NEF", kOk, 9, 3), frameFacts("A4.NEF", kOk, 9, 4)},
       {"A1.NEF 4 mixed sizes", "single 0, other 0"}},
      {"a burst without pixel shift, single shots and unreadable files",
       {frameFacts("F1.NEF", kNot, 30, 1), frameFacts("F2.NEF", kNot, 30, 2),
        frameFacts("S1.NEF", kNot, 0, 0), frameFacts("S2.NEF", kNot, 0, 0),
        frameFacts("X.NEF", FrameStatus::Unreadable, 0, 0)},
       {"F1.NEF 2 not pixel shift", "single 2, other 1"}},
      {"without records, consecutive numbers and equal settings make a guess",
       {frameFacts("DSC_0010.NEF", kOk, 0, 0), frameFacts("DSC_0011.NEF", kOk, 0, 0),
        frameFacts("DSC_0012.NEF", kOk, 0, 0), frameFacts("DSC_0013.NEF", kOk, 0, 0),
        frameFacts("DSC_0020.NEF", kOk, 0, 0), frameFacts("DSC_0021.NEF", kOk, 0, 0),
        frameFacts("DSC_0022.NEF", kOk, 0, 0, 6048, "t 1/50")},
       {"DSC_0010.NEF 4 complete 4 (guess: no burst record)",
        "DSC_0020.NEF 2 incomplete: missing shots 3, 4 of 4 (guess: no burst record)",
        "DSC_0022.NEF 1 incomplete: missing shots 2, 3, 4 of 4 (guess: no burst record)",
        "single 0, other 0"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure with the case name, since all the cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    // In the guess case, DSC_0022 starts a run of its own although its number follows DSC_0021,
    // because its capture settings differ; it then reads as shot 1 of 4.
    EXPECT_EQ(summary(c.frames), c.expected);
  }
}

TEST(BurstGrouping, FramesAreOrderedByShotAndFileNumbersAreRead) {
  // The frames arrive in reverse shot order, so the test shows makeBurst sorting by shot instead
  // of keeping input order.
  const std::vector<ScannedFrame> frames{frameFacts("Z.NEF", kOk, 3, 2),
                                         frameFacts("Y.NEF", kOk, 3, 1)};
  const BurstSurvey survey = groupBursts(frames);
  ASSERT_EQ(survey.bursts.size(), 1u);
  EXPECT_EQ(survey.bursts[0].frames[0]->displayName, "Y.NEF");
  EXPECT_EQ(survey.bursts[0].shots, (std::vector<std::uint32_t>{1, 2}));
  // The folder part is dropped and leading zeros fall away, so 0103 reads as 103; a stem with no
  // trailing digits gives -1.
  EXPECT_EQ(fileNumberOf("sub/DSC_0103.NEF"), 103);
  EXPECT_EQ(fileNumberOf("IMG.NEF"), -1);
  // 9 rounds up to 16; 40 is above every length and is capped at 32.
  EXPECT_EQ(burstLengthFor(9), 16u);
  EXPECT_EQ(burstLengthFor(40), 32u);
}

}  // namespace
}  // namespace zelvatrin::bursts
