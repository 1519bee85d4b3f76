// Frames written by real Nikon bodies (metadata only), read from the shared sample folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nef/frame_inspection.h"
#include "nef/preflight.h"
#include "platform/text.h"
#include "testsupport/shot_numbers.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

std::string realNef(const char* name) {
  const auto dir = testing::sharedDir();
  if (dir.empty()) return {};
  const auto path = dir / "real-nef" / name;
  return testing::readFileBytes(path).empty() ? std::string() : pathToUtf8(path);
}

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
    const std::string path = realNef(c.file);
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
  const std::string path = realNef("ZR.NEF");
  if (path.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  auto source = openTiffSource(path);
  ASSERT_TRUE(source);
  EXPECT_EQ(inspectTiffSource(*source).status, FrameStatus::PixelShiftOk);
  EXPECT_LT(source->bytes->bytesRead(), 8u * 1024u);
}

// Copies made into shots 1 to 4 of its burst: a sequence. The file named four times is one
// shot four times, which no merge can use.
TEST(RealNefTest, FourShotsMadeOfAZrFrameFormASequenceButTheFrameFourTimesDoesNot) {
  const std::string path = realNef("ZR.NEF");
  if (path.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  testing::TempDir dir;
  const auto shots =
      testing::asOneBurst(std::vector<std::string>(4, testing::readFileBytes(pathFromUtf8(path))));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    std::string name = "ZR_";  // appended: GCC 12 -O3 misreads a literal + temporary (-Wrestrict)
    name += std::to_string(i + 1);
    paths.push_back(pathToUtf8(dir.write(name + ".NEF", shots[i])));
  }
  std::string summary = "unchanged";
  std::string message = "unchanged";
  EXPECT_TRUE(validatePixelShiftSequence(paths, summary, message)) << message;
  EXPECT_EQ(summary, "NIKON ZR (6064 × 4040, 14-bit .NEF)");
  EXPECT_EQ(message, "");

  summary = "unchanged";
  EXPECT_FALSE(validatePixelShiftSequence({path, path, path, path}, summary, message));
  EXPECT_EQ(summary, "unchanged");
  EXPECT_NE(message.find("  • #4  ZR.NEF [与 #1 为同一文件]\n"), std::string::npos) << message;
}

TEST(RealNefTest, AZ50IIFrameIsRefusedWithItsModel) {
  const std::string zr = realNef("ZR.NEF");
  const std::string z50 = realNef("Z50II.NEF");
  if (zr.empty() || z50.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  std::string summary;
  std::string message;
  EXPECT_FALSE(validatePixelShiftSequence({zr, z50, zr, zr}, summary, message));
  EXPECT_NE(message.find("  • #2  Z50II.NEF (NIKON Z50_2)\n"), std::string::npos) << message;
}

}  // namespace
}  // namespace zelvatrin
