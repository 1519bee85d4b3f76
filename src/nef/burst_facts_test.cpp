/*
 * Checks that burst inspection reports status, burst record and capture settings for fixture
 * frames and for a generated burst, while reading only a few kilobytes.
 */
#include "nef/burst_facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testsupport/bursts_fixtures.h"
#include "testsupport/tiff_builder.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin {
namespace {

TEST(BurstFacts, ReadsRecordStatusAndSettingsFromAFewKilobytes) {
  struct RecordCase {
    const char* name;
    std::string bytes;
    FrameStatus status;
    bool record;
    std::uint32_t firstNumber;
    std::uint32_t shot;
  };
  const RecordCase cases[] = {
      {"recorded", bursts::testing::recordedFrame(5, 3), FrameStatus::PixelShiftOk, true, 5, 3},
      {"no record", bursts::testing::unrecordedFrame(), FrameStatus::PixelShiftOk, false, 0, 0},
      {"single shot", bursts::testing::singleShotFrame(), FrameStatus::NotPixelShift, true, 0, 0},
      {"not a TIFF", zelvatrin::testing::unreadableBytes(), FrameStatus::Unreadable, false, 0, 0},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Even non-TIFF input gives a filled result: status Unreadable, no record and zero numbers.
    const BurstFrameFacts facts = inspectBurstBytes(c.bytes);
    EXPECT_EQ(facts.frame.status, c.status);
    EXPECT_EQ(facts.burst.present, c.record);
    EXPECT_EQ(facts.burst.firstNumber(), c.firstNumber);
    EXPECT_EQ(facts.burst.shotNumber, c.shot);
    // The bound holds in every case, so no case may read past the metadata into pixel data.
    EXPECT_LT(facts.bytesRead, 8u * 1024u);
  }
}

TEST(BurstFacts, GeneratedFramesCarryTheirBurstAndCaptureSettings) {
  burstgen::BurstOptions options;
  options.width = 64;
  options.height = 48;
  options.firstNumber = 17;
  const auto frames = burstgen::generateFrames(options);
  ASSERT_EQ(frames.size(), 4u);
  // This is the third of the four generated frames, so its shot number is 3, with shots counted
  // from 1.
  const std::string bytes(frames[2].fileBytes.begin(), frames[2].fileBytes.end());
  const BurstFrameFacts facts = inspectBurstBytes(bytes);
  EXPECT_EQ(facts.frame.status, FrameStatus::PixelShiftOk);
  EXPECT_EQ(facts.burst.firstNumber(), 17u);
  EXPECT_EQ(facts.burst.shotNumber, 3u);
  // Rationals stay unreduced, while the integer ISO prints plainly.
  EXPECT_EQ(facts.captureSettings, "t 1/100, f 8/1, ISO 100, 50/1 mm");
  // File names follow the first number given in the options.
  EXPECT_EQ(frames[0].fileName, "DSC_0017.NEF");
}

}  // namespace
}  // namespace zelvatrin
