// Reading from disk: metadata comes from the file's first megabyte when everything it
// needs lies there, and from the whole file otherwise, with the same result either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "openengine/raw/nef_frame.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "testsupport/hostile_nef.h"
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
      std::search(file.begin(), file.end(), pointerEntry.begin(), pointerEntry.end()) -
      file.begin());
  const std::uint32_t exif = le32(file, entry + 8);
  const std::size_t ifdBytes =
      2 + 12u * static_cast<unsigned>(file[exif] | file[exif + 1] << 8) + 4;
  const Bytes ifd(file.begin() + exif, file.begin() + static_cast<std::ptrdiff_t>(exif + ifdBytes));
  file.resize(file.size() + 1536 * 1024, 0);
  const auto moved = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), ifd.begin(), ifd.end());
  for (std::size_t b = 0; b < 4; ++b)
    file[entry + 8 + b] = static_cast<std::uint8_t>(moved >> (8 * b));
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
  for (const Case& c : {Case{"small file", frame}, Case{"EXIF beyond the first megabyte",
                                                        withExifBeyondFirstMegabyte(frame)}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir.write("DSC_0002.NEF", std::string(c.bytes.begin(), c.bytes.end()));
    NefFrame fromDisk, fromBytes;
    ASSERT_TRUE(readNefMetadata(path.string(), fromDisk).ok);
    ASSERT_TRUE(
        readNefBytes(tiff::ByteView(c.bytes.data(), c.bytes.size()), "x", fromBytes, false).ok);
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

Bytes smallFourShotFrame() {
  burstgen::BurstOptions options;
  options.width = 64;
  options.height = 32;
  options.shots = 4;
  return burstgen::generateFrames(options)[0].fileBytes;
}

// EXIF entries that all point at one value count once each: every one is copied on its
// own, into each frame and into the DNG. Past the limits the frame is refused, in the
// metadata pass and in the decode alike, before anything is copied.
TEST(NefFile, ExifValuesAreCountedPerEntryAndCapped) {
  const Bytes frame = smallFourShotFrame();
  const std::string good(frame.begin(), frame.end());
  NefFrame plain;
  ASSERT_TRUE(readNefBytes(tiff::ByteView(frame.data(), frame.size()), "x", plain, false).ok);
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::uint32_t valueBytes;
    const char* refusal;  // null: read, with every entry carried
  };
  const Case cases[] = {
      {"a hundred entries sharing 4 KB", 100, 4096, nullptr},
      {"two hundred entries sharing 8 KB", 200, 8192, "values of "},
      {"nine hundred entries sharing 420 KB", 900, 420 * 1024, " entries, more than a camera"},
      {"three hundred one-byte entries", 300, 1, " entries, more than a camera writes (256)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path =
        dir.write("DSC_0001.NEF", testing::withSharedExifValues(good, c.entries, c.valueBytes));
    NefFrame metadata, decoded;
    const FrameReadResult fromMetadata = readNefMetadata(path.string(), metadata);
    const FrameReadResult fromDecode = readNefFrame(path.string(), decoded);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(fromMetadata.ok) << fromMetadata.error;
      ASSERT_TRUE(fromDecode.ok) << fromDecode.error;
      EXPECT_EQ(decoded.exifEntries.size(), plain.exifEntries.size() + c.entries);
      continue;
    }
    for (const FrameReadResult& result : {fromMetadata, fromDecode}) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error.rfind("DSC_0001.NEF: EXIF directory at byte ", 0), 0u) << result.error;
      EXPECT_NE(result.error.find(c.refusal), std::string::npos) << result.error;
    }
    EXPECT_TRUE(decoded.exifEntries.empty());
  }
}

// The metadata pass of the engine checks the EXIF but keeps none of it.
TEST(NefFile, MetadataWithoutExifCopyStillChecksIt) {
  const Bytes frame = smallFourShotFrame();
  testing::TempDir dir;
  const auto path = dir.write("DSC_0001.NEF", std::string(frame.begin(), frame.end()));
  NefFrame metadata;
  ASSERT_TRUE(readNefMetadata(path.string(), metadata, ExifCopy::CheckOnly).ok);
  EXPECT_TRUE(metadata.exifEntries.empty());
  EXPECT_EQ(metadata.cfa.width, 64u);
  const auto hostile =
      dir.write("DSC_0002.NEF",
                testing::withSharedExifValues(std::string(frame.begin(), frame.end()), 300, 1));
  EXPECT_FALSE(readNefMetadata(hostile.string(), metadata, ExifCopy::CheckOnly).ok);
}

// Bytes after the raw strip are never read: 3 GB of them (a sparse file) cost neither
// memory nor time, and the frame reads as without them.
TEST(NefFile, TrailingBytesAreNotRead) {
  const Bytes frame = smallFourShotFrame();
  testing::TempDir dir;
  const auto path = dir.write("DSC_0001.NEF", std::string(frame.begin(), frame.end()));
  std::error_code error;
  std::filesystem::resize_file(path, frame.size() + (3ull << 30), error);
  if (error) GTEST_SKIP() << "no room for a sparse 3 GB file here: " << error.message();
  NefFrame decoded;
  const FrameReadResult result = readNefFrame(path.string(), decoded);
  std::filesystem::remove(path, error);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(decoded.cfa.samples.size(), 64u * 32u);
}

// A strip count far beyond what the image can need is refused before any allocation.
TEST(NefFile, StripLargerThanItsImageCanNeedIsRefused) {
  Bytes frame = smallFourShotFrame();
  const Bytes countEntry{0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};  // StripByteCounts
  const auto at = static_cast<std::size_t>(
      std::search(frame.begin(), frame.end(), countEntry.begin(), countEntry.end()) -
      frame.begin());
  ASSERT_LT(at, frame.size());
  // The generator writes the strip last.
  const std::size_t stripOffset = frame.size() - le32(frame, at + 8);
  const std::uint32_t claimed = 64 * 32 * 4 + (1u << 16) + 1;
  frame.resize(std::max<std::size_t>(frame.size(), stripOffset + claimed), 0);
  for (std::size_t b = 0; b < 4; ++b)
    frame[at + 8 + b] = static_cast<std::uint8_t>(claimed >> (8 * b));
  testing::TempDir dir;
  const auto path = dir.write("DSC_0001.NEF", std::string(frame.begin(), frame.end()));
  NefFrame decoded;
  const FrameReadResult result = readNefFrame(path.string(), decoded);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("is more than a 64 x 32 image can need"), std::string::npos)
      << result.error;
}

}  // namespace
}  // namespace zelvatrin::openengine
