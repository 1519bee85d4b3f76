/*
 * Writes directories with IfdWriter and reads them back. The tests cover a round trip in both byte
 * orders, the faults readDirectory names for wrong counts and cut-off data, refusal of a looping
 * directory chain, and the as-added order and unpadded end that fixtures rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiff/ifd_writer.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::tiff {
namespace {

ByteView viewOf(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A TIFF file with one directory at byte 8, written by the writer in `order`.
std::string oneDirectoryFile(ByteOrder order, const IfdWriter& directory) {
  // The 8-byte header is the order mark, magic 42, and first offset 8, which is where the
  // directory is serialised.
  std::string file = order == ByteOrder::Little ? "II" : "MM";
  appendUnsigned(file, 42, 2, order);
  appendUnsigned(file, 8, 4, order);
  return file + directory.serialize(8);
}

TEST(TiffLayer, WhatTheWriterWritesTheReaderReadsInBothByteOrders) {
  for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(order == ByteOrder::Little ? "II" : "MM");
    IfdWriter writer(order);
    writer.addLongs(kImageLength, {5504});
    writer.addShorts(kBitsPerSample, {14, 14, 14});
    // The bytes after the embedded NUL must be dropped, so the reader sees only "NIKON Z8".
    writer.addAscii(kModel, std::string("NIKON Z8\0tail", 13));
    writer.addRationals(kExposureTime, {1, -3}, 250, true);
    writer.addLongs(kImageWidth, {8256});
    const std::string file = oneDirectoryFile(order, writer);
    // The file has no trailing data, so its length is the header plus size(), padding included.
    EXPECT_EQ(file.size(), 8 + writer.size());

    MemorySource source(viewOf(file));
    const auto header = readTiffHeader(source);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->order, order);
    // The limits allow 0 to 16 entries per directory with a next link read, and at most 4
    // directories.
    TiffReader reader(viewOf(file), order, {{0, 16, true}, 4});
    TiffIfd ifd;
    std::string error;
    ASSERT_TRUE(reader.readIfd(header->firstIfd, ifd, error)) << error;
    ASSERT_EQ(ifd.entries.size(), 5u);
    EXPECT_EQ(ifd.entries[0].tag, kImageWidth);  // sorted by tag
    EXPECT_EQ(entryUnsigned(*ifd.find(kImageWidth), order), 8256u);
    EXPECT_EQ(entryUnsigned(*ifd.find(kBitsPerSample), order, 2), 14u);
    EXPECT_EQ(entryText(*ifd.find(kModel)), "NIKON Z8");
    // Element 1 is the signed numerator -3 over the shared denominator 250.
    EXPECT_DOUBLE_EQ(entryRational(*ifd.find(kExposureTime), order, 1, 0.0), -3.0 / 250.0);
    EXPECT_EQ(ifd.nextOffset, 0u);
  }
}

TEST(TiffLayer, DirectoryLimitsAndDamageAreNamed) {
  IfdWriter writer;
  writer.addLongs(kImageWidth, {1});
  writer.addLongs(kImageLength, {2});
  const std::string file = oneDirectoryFile(ByteOrder::Little, writer);
  // The two-entry file is 8 + 2 + 24 + 4 = 38 bytes. Cutting 2 bytes breaks the link, cutting 4
  // removes exactly the link, and keeping 9 bytes leaves the count at byte 8 unreadable.
  const struct {
    const char* name;
    std::string bytes;
    DirectoryLimits limits;
    DirectoryFault fault;
  } cases[] = {
      {"whole", file, {0, 8, true}, DirectoryFault::None},
      {"too many entries", file, {0, 1, true}, DirectoryFault::EntryCount},
      {"too few entries", file, {3, 8, true}, DirectoryFault::EntryCount},
      {"next link cut off",
       file.substr(0, file.size() - 2),
       {0, 8, true},
       DirectoryFault::Truncated},
      {"next link not needed",
       file.substr(0, file.size() - 4),
       {0, 8, false},
       DirectoryFault::None},
      {"count outside", file.substr(0, 9), {0, 8, true}, DirectoryFault::Outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(viewOf(c.bytes));
    const DirectoryRead read = readDirectory(source, 8, ByteOrder::Little, c.limits);
    EXPECT_EQ(read.fault, c.fault);
    if (c.fault == DirectoryFault::None) {
      EXPECT_EQ(read.entries.size(), 2u);
      // A good read covers exactly what follows the 8-byte header: for the file without a link,
      // that is 2 + 24 = 26 bytes.
      EXPECT_EQ(source.bytesRead(), c.bytes.size() - 8);
    }
  }
}

TEST(TiffLayer, ALoopingDirectoryChainIsRefused) {
  IfdWriter writer;
  writer.addLongs(kImageWidth, {1});
  std::string file = "II*";  // then byte 0, the first offset 8, and a directory linking to itself
  file += std::string("\0\x08\0\0\0", 5);
  file += writer.serialize(8, 0, 8);
  TiffReader reader(viewOf(file), ByteOrder::Little, {{0, 8, true}, 4});
  TiffIfd ifd;
  std::string error;
  ASSERT_TRUE(reader.readIfd(8, ifd, error));
  EXPECT_EQ(ifd.nextOffset, 8u);
  // The same offset again overlaps the range the first read claimed, so the reader refuses it.
  EXPECT_FALSE(reader.readIfd(ifd.nextOffset, ifd, error));
  EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
}

TEST(TiffLayer, FixtureOrderAndUnpaddedEndAreKept) {
  IfdWriter writer(ByteOrder::Little, EntryOrder::AsAdded);
  writer.addBytes(kModel, {'a', 'b', 'c', 'd', 'e'});
  // The count 1000 and the field 0xFFFFFFF0 are written as given, with no check that they point
  // inside the file.
  writer.addField(kImageWidth, kTypeLong, 1000, 0xFFFFFFF0u);
  const std::string padded = writer.serialize(8);
  const std::string unpadded = writer.serialize(8, 0, 0, false);
  EXPECT_EQ(padded.size(), writer.size());
  // The 5-byte value is odd, so the padded form is one byte longer.
  EXPECT_EQ(unpadded.size() + 1, padded.size());
  // Under AsAdded, the first entry's tag at byte 2 is the one added first.
  EXPECT_EQ(loadU16(viewOf(padded).data() + 2, ByteOrder::Little), kModel);
  // 2 for the count, plus 12 for the first entry, plus 8 for tag, type and count, reaches the
  // second entry's value field.
  EXPECT_EQ(loadU32(viewOf(padded).data() + 2 + 12 + 8, ByteOrder::Little), 0xFFFFFFF0u);
}

}  // namespace
}  // namespace zelvatrin::tiff
