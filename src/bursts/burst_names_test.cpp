/*
 * Checks that burstNames takes each complete burst's stem from that burst's own first frame,
 * leaves other stems unchanged when another folder is added, and refuses names with forbidden
 * characters, invalid UTF-8 or a clash that is only in letter case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bursts/burst_lists.h"
#include "testsupport/bursts_fixtures.h"

namespace zelvatrin::bursts {
namespace {

// Complete 4-shot bursts, one per first-frame name; the other frames get plain names.
std::vector<ScannedFrame> burstsFirstNamed(const std::vector<std::string>& firstNames) {
  std::vector<ScannedFrame> frames;
  for (std::size_t b = 0; b < firstNames.size(); ++b) {
    // Each burst gets its own number, 10, 20, 30 and so on, so the bursts stay apart. Its later
    // frames are named 'zz_' plus number plus shot, such as zz_12 to zz_14 for the first burst.
    const auto number = static_cast<std::uint32_t>(10 * (b + 1));
    for (std::uint32_t shot = 1; shot <= 4; ++shot) {
      const std::string name =
          shot == 1 ? firstNames[b] : "zz_" + std::to_string(number + shot) + ".NEF";
      frames.push_back(testing::frameFacts(name, FrameStatus::PixelShiftOk, number, shot));
    }
  }
  return frames;
}

TEST(BurstNames, DependOnTheBurstAloneAndRefuseWhatCannotBeWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> firstNames;
    std::vector<std::string> stems;  // in first-frame order
    std::string refusedPart;         // "" when nothing is refused
  };
  // Expected stems follow the survey's order by first-frame name, not firstNames order:
  // 'b/DSC_0021.NEF', given first, still comes second.
  const Case cases[] = {
      {"same names in two subfolders",
       {"b/DSC_0021.NEF", "a/DSC_0021.NEF"},
       {"a/DSC_0021", "b/DSC_0021"},
       ""},
      {"a folder that sorts first shifts nothing",
       {"0/DSC_0021.NEF", "a/DSC_0021.NEF", "b/DSC_0021.NEF"},
       {"0/DSC_0021", "a/DSC_0021", "b/DSC_0021"},
       ""},
      {"a line break", {"DSC_0001.NEF", "bad\nname.NEF"}, {"DSC_0001", ""}, "\"bad\\nname.NEF\""},
      {"a tab", {"DSC_0001.NEF", "bad\tname.NEF"}, {"DSC_0001", ""}, "\"bad\\u0009name.NEF\""},
      {"invalid UTF-8", {"DSC_0001.NEF", "\xff.NEF"}, {"DSC_0001", ""}, "the name holds"},
      {"names differing in case",
       {"DSC_0001.NEF", "dsc_0001.nef"},
       {"", ""},
       "DSC_0001.NEF and dsc_0001.nef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScannedFrame> frames = burstsFirstNamed(c.firstNames);
    const BurstNames names = burstNames(groupBursts(frames));
    EXPECT_EQ(names.stems, c.stems);
    if (c.refusedPart.empty()) {
      EXPECT_TRUE(names.refusals.empty());
    } else {
      // Exactly one refusal line is expected, and only its telling part is matched: the quoted
      // name, the clashing pair, or the start of the message.
      ASSERT_EQ(names.refusals.size(), 1u);
      EXPECT_NE(names.refusals[0].find(c.refusedPart), std::string::npos) << names.refusals[0];
    }
  }
}

}  // namespace
}  // namespace zelvatrin::bursts
