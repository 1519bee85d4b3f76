/*
 * Tests the raw-metadata reads against small hand-built TIFF files, table-driven with one
 * SCOPED_TRACE name per case. headerBytes and put build the bytes: a valid 8-byte header padded
 * with zeros, then parts overwritten at fixed offsets. OpenedFile writes those bytes to a
 * temporary file and opens it with openTiffSource, so each case also goes through the real file
 * path. HeaderChecks runs openTiffMemory on the same bytes and expects the same answer from both.
 * Later cases build on the same padded file, laid out so that each case hits one exact boundary.
 */
#include "nef/metadata_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin {
namespace {

using testing::TempDir;

// A valid header pointing at offset 8, padded with zero bytes to `size`.
std::string headerBytes(bool littleEndian, std::size_t size) {
  // The standard TIFF header: the order mark, the magic 42 and a first-directory offset of 8, each
  // in the order the mark names.
  std::string bytes =
      littleEndian ? std::string("II\x2A\0\x08\0\0\0", 8) : std::string("MM\0\x2A\0\0\0\x08", 8);
  bytes.resize(size, '\0');
  return bytes;
}

// Overwrites part.size() bytes starting at `at`; the length stays the same when the part fits
// inside the string.
std::string put(std::string bytes, std::size_t at, std::string_view part) {
  bytes.replace(at, part.size(), part);
  return bytes;
}

// Opens the bytes through the real file path, as the inspection does.
struct OpenedFile {
  // `dir` is declared before `source`, so the source is destroyed first and the file is closed
  // before the directory is removed.
  TempDir dir;
  std::optional<TiffSource> source;
  explicit OpenedFile(const std::string& bytes) {
    source = openTiffSource(pathToUtf8(dir.write("frame.NEF", bytes)));
  }
};

TEST(TiffReaderTest, HeaderChecks) {
  const std::string le16 = headerBytes(true, 16);
  const struct {
    const char* name;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"16 bytes, II", le16, true},
      {"16 bytes, MM", headerBytes(false, 16), true},
      {"15 bytes", le16.substr(0, 15), false},
      {"IM", put(le16, 0, "IM"), false},
      {"MI", put(le16, 0, "MI"), false},
      {"XX", put(le16, 0, "XX"), false},
      {"BigTIFF magic 43", put(le16, 2, std::string("\x2B\0", 2)), false},
      {"42 in the opposite order", put(le16, 2, std::string("\0\x2A", 2)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFile file(c.bytes);
    EXPECT_EQ(file.source.has_value(), c.opens);
    // The file path and the in-memory path must reach the same verdict on every case.
    EXPECT_EQ(openTiffMemory(c.bytes).has_value(), c.opens);
  }
}

TEST(TiffReaderTest, HeaderGivesByteOrderAndIfd0Offset) {
  // Writes the big-endian offset 0x14 (20) at byte 4, which must come back as ifd0Offset.
  OpenedFile big(put(headerBytes(false, 32), 4, std::string("\0\0\0\x14", 4)));
  ASSERT_TRUE(big.source);
  EXPECT_FALSE(big.source->littleEndian);
  EXPECT_EQ(big.source->bytes->size(), 32u);
  EXPECT_EQ(big.source->ifd0Offset, 0x14u);
}

TEST(TiffReaderTest, MissingOrEmptyPathDoesNotOpen) {
  TempDir dir;
  EXPECT_FALSE(openTiffSource(""));
  EXPECT_FALSE(openTiffSource(pathToUtf8(dir.file("absent.NEF"))));
  // Opening a directory's path fails just as a missing file does.
  EXPECT_FALSE(openTiffSource(pathToUtf8(dir.path())));
}

TEST(TiffReaderTest, ReadBoundedStaysInsideTheFile) {
  OpenedFile file(headerBytes(true, 20));
  ASSERT_TRUE(file.source);
  char buffer[8];
  // 12 + 8 = 20 ends exactly at the end of the file and is accepted, and so is a zero-length read
  // at offset 20. Offset 21 is rejected even for zero bytes.
  EXPECT_TRUE(readBounded(*file.source, 12, 8, buffer));
  EXPECT_TRUE(readBounded(*file.source, 20, 0, buffer));
  EXPECT_FALSE(readBounded(*file.source, 13, 8, buffer));
  EXPECT_FALSE(readBounded(*file.source, 21, 0, buffer));
  // Huge lengths and offsets must be rejected rather than wrap around in offset + length.
  EXPECT_FALSE(readBounded(*file.source, 4, SIZE_MAX, buffer));
  EXPECT_FALSE(readBounded(*file.source, UINT64_MAX, 2, buffer));
}

TEST(TiffReaderTest, DirectoryCountAndExtent) {
  const auto withCount = [](std::size_t size, std::size_t at, std::string_view count) {
    return put(headerBytes(true, size), at, count);
  };
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t offset;
    std::optional<std::size_t> entries;
  } cases[] = {
      {"count 0", withCount(64, 8, std::string("\0\0", 2)), 8, std::nullopt},
      {"count 513", withCount(8 + 2 + 513 * 12, 8, "\x01\x02"), 8, std::nullopt},
      {"count 512", withCount(8 + 2 + 512 * 12, 8, std::string("\0\x02", 2)), 8, 512},
      {"entries end at the end of the file", withCount(8 + 2 + 2 * 12, 8, "\x02"), 8, 2},
      {"entries one byte short", withCount(8 + 2 + 2 * 12 - 1, 8, "\x02"), 8, std::nullopt},
      {"count in the last byte", withCount(20, 19, "\x01"), 19, std::nullopt},
      {"offset past the end", headerBytes(true, 20), 1u << 31, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFile file(c.bytes);
    ASSERT_TRUE(file.source);
    const auto entries = readDirectory(*file.source, c.offset, true);
    ASSERT_EQ(entries.has_value(), c.entries.has_value());
    if (entries) {
      EXPECT_EQ(entries->size(), *c.entries);
    }
  }
}

TEST(TiffReaderTest, DirectoryEntriesDecodeInEitherOrder) {
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "II" : "MM");
    testing::TiffBuilder file = testing::tiffFile(littleEndian);
    const auto ifd = file.appendIfd({testing::rawEntry(0x0110, 2, 0x01020304, 0xA1B2C3D4)});
    OpenedFile opened(file.bytes() + std::string(8, '\0'));
    ASSERT_TRUE(opened.source);
    const auto entries = readDirectory(*opened.source, ifd, littleEndian);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].tag, 0x0110);
    EXPECT_EQ((*entries)[0].type, 2);
    EXPECT_EQ((*entries)[0].count, 0x01020304u);
    // The value field keeps its four raw bytes, which decode in the file's byte order.
    EXPECT_EQ(u32In((*entries)[0].value.data(), littleEndian), 0xA1B2C3D4u);
  }
}

// Copies at most four bytes of `value` into the entry's value field and leaves the tag at its
// default.
tiff::IfdEntry entry(std::uint16_t type, std::uint32_t count, std::string_view value) {
  tiff::IfdEntry e;
  e.type = type;
  e.count = count;
  for (std::size_t i = 0; i < 4 && i < value.size(); ++i) {
    e.value[i] = static_cast<std::uint8_t>(value[i]);
  }
  return e;
}

TEST(TiffReaderTest, IntegerEntries) {
  // Values at offset 16 (little-endian): 0x0201, 0x0403, ... ; offset 40 is past the end.
  std::string bytes = headerBytes(true, 32);
  // The byte at offset i holds i - 15, so offset 16 reads 1, 2, 3, 4 onward.
  for (std::size_t i = 16; i < 32; ++i) bytes[i] = static_cast<char>(i - 15);
  OpenedFile file(bytes);
  ASSERT_TRUE(file.source);
  const std::string at16("\x10\0\0\0", 4);
  const std::string at31("\x1F\0\0\0", 4);
  const struct {
    const char* name;
    tiff::IfdEntry entry;
    std::uint64_t base;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"count 0", entry(3, 0, "\x05\0"), 0, std::nullopt},
      {"BYTE count 10 from the value field", entry(1, 10, "\x07\x08"), 0, 7},
      {"UNDEFINED count 300 from the value field", entry(7, 300, "\x09"), 0, 9},
      {"SHORT count 2 from the value field", entry(3, 2, "\x34\x12\x78\x56"), 0, 0x1234},
      {"SHORT count 3 from the offset", entry(3, 3, at16), 0, 0x0201},
      {"SHORT at an offset past the base", entry(3, 3, std::string("\x08\0\0\0", 4)), 8, 0x0201},
      {"SHORT with one byte left", entry(3, 3, at31), 0, std::nullopt},
      {"LONG count 1", entry(4, 1, "\x01\x02\x03\x04"), 0, 0x04030201},
      {"LONG count 2 reads the first at the offset", entry(4, 2, at16), 0, 0x04030201},
      {"IFD count 1", entry(13, 1, std::string("\x2A\0\0\0", 4)), 0, 42},
      {"LONG past the end", entry(4, 2, std::string("\x28\0\0\0", 4)), 0, std::nullopt},
      {"RATIONAL", entry(5, 1, at16), 0, std::nullopt},
      {"ASCII", entry(2, 1, "A"), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readEntryInteger(*file.source, c.base, true, c.entry), c.value);
  }
}

TEST(TiffReaderTest, IntegerEntriesInBigEndianOrder) {
  // In a big-endian file, the inline SHORT 12 34 reads as 0x1234. A LONG count 2 at offset 16
  // reads 0x12345678.
  OpenedFile file(put(headerBytes(false, 24), 16, "\x12\x34\x56\x78"));
  ASSERT_TRUE(file.source);
  EXPECT_EQ(readEntryInteger(*file.source, 0, false, entry(3, 1, "\x12\x34")), 0x1234u);
  EXPECT_EQ(readEntryInteger(*file.source, 0, false, entry(4, 2, std::string("\0\0\0\x10", 4))),
            0x12345678u);
}

TEST(TiffReaderTest, AsciiEntries) {
  std::string bytes = headerBytes(true, 16 + 200);
  // 11 bytes of text with an inner zero byte, followed by 6 filler bytes: 17 bytes in all.
  const std::string model = std::string("NIKON Z 8\0x", 11) + std::string("\0 \r\n \0", 6);
  bytes = put(bytes, 16, model);
  // Offsets 40 to 215 hold 'a'. Count 200 at offset 40 would end at 240, past the file, but only
  // 128 bytes are read, which ends at 168 and stays inside it.
  for (std::size_t i = 40; i < bytes.size(); ++i) bytes[i] = 'a';
  OpenedFile file(bytes);
  ASSERT_TRUE(file.source);
  const std::string at16("\x10\0\0\0", 4);
  const struct {
    const char* name;
    tiff::IfdEntry entry;
    std::string text;
  } cases[] = {
      {"inline count 4", entry(2, 4, "Z9\0\0"), "Z9"},
      {"trailing fillers go, an inner zero byte stays", entry(2, 17, at16),
       std::string("NIKON Z 8\0x", 11)},
      {"count 200 is cut at 128", entry(2, 200, std::string("\x28\0\0\0", 4)),
       std::string(128, 'a')},
      {"offset past the end", entry(2, 20, std::string("\xF0\0\0\0", 4)), ""},
      {"only fillers", entry(2, 4, std::string(" \0\r\n", 4)), ""},
      {"not ASCII", entry(7, 4, "Z9Z9"), ""},
      {"count 0", entry(2, 0, "Z9"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readEntryAscii(*file.source, 0, true, c.entry), c.text);
  }
}

// A file in `fileOrder` with a maker note at offset 16 whose 18 header bytes are given.
std::string makerNoteFile(bool fileOrder, std::string_view header) {
  // The 18 header bytes sit at offset 16 of a 64-byte file.
  return put(headerBytes(fileOrder, 64), 16, header);
}

// Builds 6 signature bytes, 4 further bytes, the 2-byte order mark, then 42 and offset 8 in that
// mark's order: 18 bytes.
std::string nikonHeader(std::string_view signature, std::string_view order) {
  std::string header(signature);
  header += std::string("\x02\x10\0\0", 4);
  header += order;
  header += order == "MM" ? std::string("\0\x2A\0\0\0\x08", 6) : std::string("\x2A\0\x08\0\0\0", 6);
  return header;
}

TEST(TiffReaderTest, NikonMakerNoteHeader) {
  const std::string nikon("Nikon\0", 6);
  const std::string at16("\x10\0\0\0", 4);
  const struct {
    const char* name;
    std::string header;
    tiff::IfdEntry entry;
    MakerNoteKind kind;
  } cases[] = {
      {"Nikon II", nikonHeader(nikon, "II"), entry(7, 18, at16), MakerNoteKind::Nikon},
      {"Nikon MM in an II file", nikonHeader(nikon, "MM"), entry(7, 48, at16),
       MakerNoteKind::Nikon},
      {"Nikon followed by 1", nikonHeader(std::string("Nikon\1", 6), "II"), entry(7, 18, at16),
       MakerNoteKind::NotNikon},
      {"NIKON in capitals", nikonHeader(std::string("NIKON\0", 6), "II"), entry(7, 18, at16),
       MakerNoteKind::NotNikon},
      {"IM order mark", nikonHeader(nikon, "IM"), entry(7, 18, at16), MakerNoteKind::Damaged},
      {"MM with a little-endian magic", put(nikonHeader(nikon, "MM"), 12, std::string("\x2A\0", 2)),
       entry(7, 18, at16), MakerNoteKind::Damaged},
      {"17 bytes declared", nikonHeader(nikon, "II"), entry(7, 17, at16), MakerNoteKind::NotNikon},
      {"9 SHORTs declared", nikonHeader(nikon, "II"), entry(3, 9, at16), MakerNoteKind::Nikon},
      {"type of size 0", nikonHeader(nikon, "II"), entry(99, 100, at16), MakerNoteKind::NotNikon},
      {"size product wraps to 8", nikonHeader(nikon, "II"), entry(5, 0x20000001, at16),
       MakerNoteKind::NotNikon},
      {"offset 0", nikonHeader(nikon, "II"), entry(7, 18, std::string(4, '\0')),
       MakerNoteKind::NotNikon},
      {"header runs past the end", nikonHeader(nikon, "II"), entry(7, 18, "\x30"),
       MakerNoteKind::NotNikon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFile file(makerNoteFile(true, c.header));
    ASSERT_TRUE(file.source);
    const MakerNoteInFile header = readNikonMakerNoteHeader(*file.source, c.entry);
    EXPECT_EQ(header.kind, c.kind);
    if (header.kind != MakerNoteKind::Nikon) continue;
    // The base is the offset of the maker note's order mark: 16 + 6 + 4 = 26.
    EXPECT_EQ(header.note.base, 26u);
    // c.header[10] is the first byte of the maker note's order mark.
    EXPECT_EQ(header.note.littleEndian, c.header[10] == 'I');
    EXPECT_EQ(header.note.firstIfdOffset, 8u);
  }
}

TEST(TiffReaderTest, MakerNoteOffsetIsInTheFileOrder) {
  // The file is big-endian while the maker note is little-endian. The entry's offset (16) is read
  // in the file's order, and the note's order comes from its own mark.
  OpenedFile file(makerNoteFile(false, nikonHeader(std::string("Nikon\0", 6), "II")));
  ASSERT_TRUE(file.source);
  const auto header =
      readNikonMakerNoteHeader(*file.source, entry(7, 18, std::string("\0\0\0\x10", 4)));
  EXPECT_EQ(header.kind, MakerNoteKind::Nikon);
  EXPECT_TRUE(header.note.littleEndian);
}

}  // namespace
}  // namespace zelvatrin
