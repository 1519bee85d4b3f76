/*
 * Checks metadata reading and strip failures against real camera files from a shared folder,
 * skipping when that folder is not set up.
 */
#include <gtest/gtest.h>

#include <string>

#include "openengine/raw/nef_frame.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

// Returns an empty path when the shared folder is unknown, which the tests take as the signal to
// skip.
std::string realNef(const char* name) {
  const std::filesystem::path dir = testing::sharedDir();
  return dir.empty() ? std::string() : (dir / "real-nef" / name).string();
}

// One file's expected values; the D70 row leaves crop empty and black 0, with no burst.
struct RealFileCase {
  const char* file;
  const char* model;
  std::uint32_t width, height, bits;
  CropArea crop;
  bool burst;
  std::uint32_t shot;
  bool pixelShift;
  std::uint16_t black;
};

TEST(RealNef, MetadataOfRealCameraFilesReadsAsTheCameraWroteIt) {
  const RealFileCase kCases[] = {
      {"ZR.NEF", "NIKON ZR", 6064, 4040, 14, {8, 4, 6048, 4032}, true, 4, true, 1008},
      {"Z50II.NEF", "NIKON Z50_2", 5600, 3728, 14, {16, 8, 5568, 3712}, true, 0, false, 1008},
      {"NikonD70.nef", "NIKON D70", 3040, 2014, 12, {}, false, 0, false, 0},
  };
  // The path is empty only when the shared folder is unknown, so this skips the whole table rather
  // than one file.
  if (realNef("ZR.NEF").empty()) GTEST_SKIP() << "shared real NEF folder not available";
  for (const RealFileCase& c : kCases) {
    SCOPED_TRACE(c.file);
    NefFrame frame;
    const FrameReadResult result = readNefMetadata(realNef(c.file), frame);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(frame.make, "NIKON CORPORATION");
    EXPECT_EQ(frame.model, c.model);
    EXPECT_EQ(frame.cfa.width, c.width);
    EXPECT_EQ(frame.cfa.height, c.height);
    EXPECT_EQ(frame.bitsPerSample, c.bits);
    EXPECT_EQ(frame.crop.left, c.crop.left);
    EXPECT_EQ(frame.crop.top, c.crop.top);
    EXPECT_EQ(frame.crop.width, c.crop.width);
    EXPECT_EQ(frame.crop.height, c.crop.height);
    EXPECT_EQ(frame.burst.present, c.burst);
    EXPECT_EQ(frame.burst.shotNumber, c.shot);
    EXPECT_EQ(frame.burst.pixelShift, c.pixelShift);
    // Only black-level channels 0 and 3 are compared, both against the one expected value.
    EXPECT_EQ(frame.blackLevel[0], c.black);
    EXPECT_EQ(frame.blackLevel[3], c.black);
  }
}

TEST(RealNef, ZrDetailsAndEntriesForRewriting) {
  if (realNef("ZR.NEF").empty()) GTEST_SKIP() << "shared real NEF folder not available";
  NefFrame frame;
  ASSERT_TRUE(readNefMetadata(realNef("ZR.NEF"), frame).ok);
  EXPECT_EQ(frame.burst.burstStart, 0x03200CE2u);  // slot 1, folder 100, first file 103, NEF
  EXPECT_DOUBLE_EQ(frame.whiteBalanceRed, 1.7890625);
  EXPECT_DOUBLE_EQ(frame.whiteBalanceBlue, 1.38671875);
  EXPECT_EQ(frame.orientation, 1);
  // Keeps the last EXIF entry with tag 0x927C, the maker note, then checks its byte count and that
  // its value begins with the six bytes "Nikon" and a NUL.
  const CopiedEntry* note = nullptr;
  for (const CopiedEntry& entry : frame.exifEntries) {
    if (entry.tag == 0x927C) note = &entry;
  }
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->count, 205024u);
  EXPECT_EQ(std::string(note->value.begin(), note->value.begin() + 6), std::string("Nikon\0", 6));
}

TEST(RealNef, FilesWithoutTheirStripFailToDecodeWithAClearError) {
  if (realNef("ZR.NEF").empty()) GTEST_SKIP() << "shared real NEF folder not available";
  for (const char* name : {"ZR.NEF", "Z50II.NEF"}) {
    SCOPED_TRACE(name);
    NefFrame frame;
    const FrameReadResult result = readNefFrame(realNef(name), frame);
    EXPECT_FALSE(result.ok);
    // rfind from position 0 is a prefix test: the error must start with the file name followed by
    // ": raw strip".
    EXPECT_EQ(result.error.rfind(std::string(name) + ": raw strip", 0), 0u) << result.error;
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
