// Reading from disk: metadata comes from the file's first megabyte when everything it
// needs lies there, and from the whole file otherwise, with the same result either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "openengine/raw/nef_frame.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Moves the EXIF IFD (its values stay where they are) behind 1.5 MB of padding.
Bytes withExifBeyondFirstMegabyte(Bytes file) {
  const Bytes pointerEntry{0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
  const auto entry = static_cast<std::size_t>(
      std::search(file.begin(), file.end(), pointerEntry.begin(), pointerEntry.end()) - file.begin());
  const std::uint32_t exif = le32(file, entry + 8);
  const std::size_t ifdBytes = 2 + 12u * static_cast<unsigned>(file[exif] | file[exif + 1] << 8) + 4;
  const Bytes ifd(file.begin() + exif, file.begin() + static_cast<std::ptrdiff_t>(exif + ifdBytes));
  file.resize(file.size() + 1536 * 1024, 0);
  const auto moved = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), ifd.begin(), ifd.end());
  for (std::size_t b = 0; b < 4; ++b) file[entry + 8 + b] = static_cast<std::uint8_t>(moved >> (8 * b));
  return file;
}

void expectSameMetadata(const NefFrame& a, const NefFrame& b) {
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.cfa.width, b.cfa.width);
  EXPECT_EQ(a.burst.shotNumber, b.burst.shotNumber);
  EXPECT_EQ(a.blackLevel, b.blackLevel);
  ASSERT_EQ(a.exifEntries.size(), b.exifEntries.size());
  for (std::size_t i = 0; i < a.exifEntries.size(); ++i) {
    EXPECT_EQ(a.exifEntries[i].tag, b.exifEntries[i].tag);
    EXPECT_EQ(a.exifEntries[i].value, b.exifEntries[i].value);
  }
}

TEST(NefFile, MetadataFromDiskEqualsMetadataFromAllBytes) {
  burstgen::BurstOptions options;
  options.width = 64;
  options.height = 32;
  options.shots = 4;
  const Bytes frame = burstgen::generateFrames(options)[1].fileBytes;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  for (const Case& c : {Case{"small file", frame},
                        Case{"EXIF beyond the first megabyte", withExifBeyondFirstMegabyte(frame)}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir.write("DSC_0002.NEF", std::string(c.bytes.begin(), c.bytes.end()));
    NefFrame fromDisk, fromBytes;
    ASSERT_TRUE(readNefMetadata(path.string(), fromDisk).ok);
    ASSERT_TRUE(readNefBytes(ByteView(c.bytes.data(), c.bytes.size()), "x", fromBytes, false).ok);
    EXPECT_EQ(fromDisk.burst.shotNumber, 2u);
    EXPECT_FALSE(fromDisk.exifEntries.empty());
    expectSameMetadata(fromDisk, fromBytes);
    NefFrame decoded;
    ASSERT_TRUE(readNefFrame(path.string(), decoded).ok);
    EXPECT_EQ(decoded.cfa.samples.size(), 64u * 32u);
  }
}

TEST(NefFile, MissingFileIsAnErrorNotACrash) {
  NefFrame frame;
  const FrameReadResult result = readNefFrame("/nonexistent/folder/DSC_0001.NEF", frame);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "DSC_0001.NEF: cannot be opened");
}

}  // namespace
}  // namespace zelvatrin::openengine
