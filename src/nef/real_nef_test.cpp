// Frames written by real Nikon bodies (metadata only), read from the shared sample folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nef/frame_inspection.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

TEST(RealNefTest, FramesAreClassifiedAsTheCameraMeantThem) {
  const struct {
    const char* file;
    FrameStatus status;
    const char* model;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bits;
  } cases[] = {
      // The ZR leaves byte 4 of 0x005E at 0; its burst record 0x0056 marks pixel shift.
      {"ZR.NEF", FrameStatus::PixelShiftOk, "NIKON ZR", 6064, 4040, 14},
      {"Z50II.NEF", FrameStatus::NotPixelShift, "NIKON Z50_2", 5600, 3728, 14},
      // Its IFD0 is an RGB thumbnail, which the merged-result test cannot tell from a merge.
      {"NikonD70.nef", FrameStatus::AlreadyMerged, "NIKON D70", 160, 106, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = testing::realNefSample(c.file);
    if (path.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
    const NefFrameInfo info = inspectNefFrame(path);
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.pixelShiftByte, 0);

    const std::string bytes = testing::readFileBytes(pathFromUtf8(path));
    const NefFrameInfo fromMemory = inspectNefBytes(bytes);
    EXPECT_EQ(fromMemory.status, info.status);
    EXPECT_EQ(fromMemory.model, info.model);
  }
}

TEST(RealNefTest, InspectionReadsOnlyMetadata) {
  const std::string path = testing::realNefSample("ZR.NEF");
  if (path.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  auto source = openTiffSource(path);
  ASSERT_TRUE(source);
  EXPECT_EQ(inspectTiffSource(*source).status, FrameStatus::PixelShiftOk);
  EXPECT_LT(source->bytes->bytesRead(), 8u * 1024u);
}

}  // namespace
}  // namespace zelvatrin
