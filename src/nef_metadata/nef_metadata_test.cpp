/*
 * Unit tests that build maker notes byte by byte in either byte order with putU16, putU32,
 * makerNoteHead and makerNote. They check recogniseMakerNote, the burst and pixel-shift decoders,
 * parseMakerNote on good and damaged notes, and that NefLimits::walk() carries the shared caps.
 * Each test walks a table of cases under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nef_metadata/maker_note_header.h"
#include "nef_metadata/maker_note_reader.h"
#include "nef_metadata/maker_note_records.h"
#include "nef_metadata/nef_limits.h"
#include "tiff/tiff_tags.h"

namespace zelvatrin::nef_metadata {
namespace {

using tiff::ByteOrder;

using Bytes = std::vector<std::uint8_t>;

void putU16(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order) {
  // Grows the buffer to fit, so builders can write at any offset. Little-endian puts the low byte
  // first.
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  const bool little = order == ByteOrder::Little;
  bytes[at + (little ? 0 : 1)] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + (little ? 1 : 0)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void putU32(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order) {
  const bool little = order == ByteOrder::Little;
  // Splits the value into 16-bit halves: putU32(b, 4, 8, Little) writes 08 00 00 00 at bytes 4-7,
  // and Big writes 00 00 00 08.
  putU16(bytes, at + (little ? 0 : 2), value & 0xFFFF, order);
  putU16(bytes, at + (little ? 2 : 0), value >> 16, order);
}

tiff::ByteView view(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

Bytes withoutLastByte(Bytes bytes) {
  // The argument must not be empty. Used to make a case one byte short of a limit.
  bytes.pop_back();
  return bytes;
}

// "0100", the burst start, the shot and the pixel-shift flag.
Bytes burstRecord(ByteOrder order, std::uint32_t start, std::uint32_t shot, std::uint32_t flag) {
  // Sixteen bytes in all, exactly kBurstRecordBytes.
  Bytes record = {'0', '1', '0', '0'};
  putU32(record, 4, start, order);
  putU32(record, 8, shot, order);
  putU32(record, 12, flag, order);
  return record;
}

Bytes makerNoteHead(const std::string& signature, const std::string& orderMark, std::uint16_t magic,
                    ByteOrder order) {
  Bytes note(signature.begin(), signature.end());
  // Pads or cuts the signature block to ten bytes, so the order mark lands at kEmbeddedTiffOffset.
  note.resize(10, 0);
  note.insert(note.end(), orderMark.begin(), orderMark.end());
  // The magic is written in `order`, which may disagree with the mark so that damaged headers can
  // be built. The directory offset 8 points just past the 8-byte embedded header, making 18 bytes
  // in all.
  putU16(note, 12, magic, order);
  putU32(note, 14, 8, order);
  return note;
}

TEST(NefMetadataHeader, RecognisesTheNikonMakerNoteOnce) {
  // The length is given explicitly because the literal holds NULs, and construction from a plain
  // char pointer would stop at the first one.
  const std::string nikon("Nikon\0\x02\x10\0\0", 10);
  // In "magic in the other order" the mark says MM but 42 is written little-endian, so it reads
  // back as 0x2A00 and the header is Damaged.
  const struct {
    const char* name;
    Bytes note;
    MakerNoteKind kind;
    ByteOrder order;
  } cases[] = {
      {"little-endian", makerNoteHead(nikon, "II", 42, ByteOrder::Little), MakerNoteKind::Nikon,
       ByteOrder::Little},
      {"big-endian", makerNoteHead(nikon, "MM", 42, ByteOrder::Big), MakerNoteKind::Nikon,
       ByteOrder::Big},
      {"17 bytes", withoutLastByte(makerNoteHead(nikon, "II", 42, ByteOrder::Little)),
       MakerNoteKind::NotNikon, ByteOrder::Little},
      {"another maker", makerNoteHead(std::string("Nikon\1", 6), "II", 42, ByteOrder::Little),
       MakerNoteKind::NotNikon, ByteOrder::Little},
      {"mixed order mark", makerNoteHead(nikon, "IM", 42, ByteOrder::Little),
       MakerNoteKind::Damaged, ByteOrder::Little},
      {"BigTIFF magic", makerNoteHead(nikon, "II", 43, ByteOrder::Little), MakerNoteKind::Damaged,
       ByteOrder::Little},
      {"magic in the other order", makerNoteHead(nikon, "MM", 42, ByteOrder::Little),
       MakerNoteKind::Damaged, ByteOrder::Little},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MakerNoteHeader header = recogniseMakerNote(view(c.note));
    EXPECT_EQ(header.kind, c.kind);
    if (header.kind != MakerNoteKind::Nikon) continue;
    EXPECT_EQ(header.order, c.order);
    // makerNoteHead always writes 8 as the first directory offset.
    EXPECT_EQ(header.firstIfd, 8u);
  }
}

TEST(NefMetadataRecords, DecodesTheBurstRecord) {
  // Bytes 4-7 of a Nikon ZR frame's record: slot 1, folder 100, first file 103, NEF.
  constexpr std::uint32_t kZrStart = 0x03200CE2;
  // Slot 2, folder 101, first file 7.
  constexpr std::uint32_t kSecondSlot = 0x20000000u | 101u << 19 | 7u << 5 | 2u;
  // Pads a record to 40 bytes of 0xEE, showing that bytes past the first 16 are ignored.
  const auto longer = [](Bytes record) {
    record.resize(40, 0xEE);
    return record;
  };
  const struct {
    const char* name;
    Bytes record;
    ByteOrder order;
    bool present;
    std::uint32_t slot, folder, firstNumber, imageType, shot;
    bool pixelShift;
  } cases[] = {
      {"ZR, little-endian", burstRecord(ByteOrder::Little, kZrStart, 4, 1), ByteOrder::Little, true,
       1, 100, 103, 2, 4, true},
      {"ZR, big-endian", burstRecord(ByteOrder::Big, kZrStart, 4, 1), ByteOrder::Big, true, 1, 100,
       103, 2, 4, true},
      {"second slot", burstRecord(ByteOrder::Big, kSecondSlot, 1, 1), ByteOrder::Big, true, 2, 101,
       7, 2, 1, true},
      {"flag 2 is no pixel shift", burstRecord(ByteOrder::Little, kZrStart, 1, 2),
       ByteOrder::Little, true, 1, 100, 103, 2, 1, false},
      {"oversized", longer(burstRecord(ByteOrder::Little, kZrStart, 3, 1)), ByteOrder::Little, true,
       1, 100, 103, 2, 3, true},
      {"truncated", withoutLastByte(burstRecord(ByteOrder::Little, kZrStart, 3, 1)),
       ByteOrder::Little, false, 1, 0, 0, 0, 0, false},
      {"empty", Bytes{}, ByteOrder::Little, false, 1, 0, 0, 0, 0, false},
      {"unknown version",
       [] {
         Bytes record = burstRecord(ByteOrder::Little, kZrStart, 3, 1);
         // The version becomes "0101" while the length stays 16, so only the version check rejects
         // the record.
         record[3] = '1';
         return record;
       }(),
       ByteOrder::Little, false, 1, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BurstRecord burst = decodeBurstRecord(view(c.record), c.order);
    EXPECT_EQ(burst.present, c.present);
    // Every present case has a non-zero start, so burstFlag matches present.
    EXPECT_EQ(burst.burstFlag(), c.present);
    // Absent records keep burstStart 0, which still gives slot 1 because slot() adds one to the
    // extracted bit; the other parts read 0.
    EXPECT_EQ(burst.slot(), c.slot);
    EXPECT_EQ(burst.folder(), c.folder);
    EXPECT_EQ(burst.firstNumber(), c.firstNumber);
    EXPECT_EQ(burst.imageType(), c.imageType);
    EXPECT_EQ(burst.shotNumber, c.shot);
    EXPECT_EQ(burst.pixelShift, c.pixelShift);
  }
}

TEST(NefMetadataRecords, DecodesThePixelShiftRecord) {
  // Mode byte 3 at offset 4, padded with zeros to kPixelShiftRecordBytes.
  Bytes known = {'0', '1', '0', '0', 3};
  known.resize(kPixelShiftRecordBytes, 0);
  Bytes unknown = known;
  // Turns the version into "0200": the record is still present, but knownVersion is false.
  unknown[1] = '2';
  const Bytes truncated = withoutLastByte(known);
  const struct {
    const char* name;
    Bytes record;
    bool present, knownVersion;
    std::uint8_t modeByte;
  } cases[] = {
      {"0100", known, true, true, 3},
      {"0200", unknown, true, false, 3},
      {"27 bytes", truncated, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelShiftRecord record = decodePixelShiftRecord(view(c.record));
    EXPECT_EQ(record.present, c.present);
    EXPECT_EQ(record.knownVersion, c.knownVersion);
    EXPECT_EQ(record.modeByte, c.modeByte);
  }
}

struct NoteEntry {
  std::uint16_t tag;
  std::uint16_t type;
  Bytes value;  // already in the note's order
};

// A Nikon maker note: header, one directory at 8 and the out-of-line values after it, with
// `entryCount` written in place of the real count when it is given.
Bytes makerNote(ByteOrder order, const std::vector<NoteEntry>& entries, int entryCount = -1) {
  const bool little = order == ByteOrder::Little;
  Bytes note =
      makerNoteHead(std::string("Nikon\0\x02\x10\0\0", 10), little ? "II" : "MM", 42, order);
  const std::size_t tiff = kEmbeddedTiffOffset;
  const std::size_t directory = tiff + 8;
  // The directory sits at note offset 18 (embedded offset 8). It holds a 2-byte count, 12 bytes
  // per entry and a zero 4-byte next-directory offset, followed by the out-of-line values; with
  // six entries the values start at 96.
  std::size_t values = directory + 2 + 12 * entries.size() + 4;
  note.resize(values, 0);
  putU16(note, directory,
         entryCount < 0 ? static_cast<std::uint32_t>(entries.size())
                        : static_cast<std::uint32_t>(entryCount),
         order);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NoteEntry& e = entries[i];
    const std::size_t at = directory + 2 + 12 * i;
    const std::uint32_t size = tiff::typeSize(e.type);
    putU16(note, at, e.tag, order);
    putU16(note, at + 2, e.type, order);
    // The count is the value's length divided by the type size, so a value should be a whole
    // number of elements.
    putU32(note, at + 4, static_cast<std::uint32_t>(e.value.size() / size), order);
    // Values of up to four bytes go in the entry itself, zero-padded by the earlier resize.
    if (e.value.size() <= 4) {
      std::copy(e.value.begin(), e.value.end(), note.begin() + static_cast<std::ptrdiff_t>(at + 8));
    } else {
      // Offsets are written from the embedded header, so with six entries the first out-of-line
      // value, at note offset 96, gets 86.
      putU32(note, at + 8, static_cast<std::uint32_t>(values - tiff), order);
      note.insert(note.end(), e.value.begin(), e.value.end());
      values = note.size();
    }
  }
  return note;
}

Bytes shorts(ByteOrder order, std::initializer_list<std::uint32_t> values) {
  Bytes bytes;
  std::size_t at = 0;
  for (const std::uint32_t v : values) putU16(bytes, (at++) * 2, v, order);
  return bytes;
}

Bytes rationals(ByteOrder order, std::initializer_list<std::uint32_t> values) {
  Bytes bytes;
  std::size_t at = 0;
  for (const std::uint32_t v : values) {
    if (bytes.size() < at * 4 + 4) bytes.resize(at * 4 + 4);
    putU32(bytes, (at++) * 4, v, order);
  }
  return bytes;
}

std::vector<NoteEntry> engineRecords(ByteOrder order) {
  Bytes compression(12, 0);
  // Compression value 4 at bytes 10-11 of a 12-byte record, the shortest record
  // readCompressionRecord accepts.
  putU16(compression, 10, 4, order);
  // Version byte 0x46 keeps the predictors at offset 2 rather than 2110 bytes later; with the
  // curve size the record is 12 bytes.
  Bytes decoder = {0x46, 0x30};
  putU16(decoder, 2, 2048, order);
  putU16(decoder, 4, 2049, order);
  putU16(decoder, 6, 2050, order);
  putU16(decoder, 8, 2051, order);
  putU16(decoder, 10, 683, order);
  // Rationals are numerator and denominator pairs, so {2, 1, 3, 2} are 2/1 and 3/2, read as red
  // 2.0 and blue 1.5.
  return {
      {tiff::kNikonWhiteBalance, tiff::kTypeRational, rationals(order, {2, 1, 3, 2, 1, 1, 1, 1})},
      {tiff::kNikonBlackLevel, tiff::kTypeShort, shorts(order, {1008, 1009, 1010, 1011})},
      {tiff::kNikonCropArea, tiff::kTypeShort, shorts(order, {4, 6, 8000, 5000})},
      {tiff::kNikonCompressionRecord, tiff::kTypeUndefined, compression},
      {tiff::kNikonBurstRecord, tiff::kTypeUndefined, burstRecord(order, 0x03200CE2, 2, 1)},
      {tiff::kNikonDecoderParams, tiff::kTypeUndefined, decoder},
  };
}

TEST(NefMetadataReader, ReadsTheEngineRecordsInBothByteOrders) {
  for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(order == ByteOrder::Little ? "II" : "MM");
    const Bytes note = makerNote(order, engineRecords(order));
    MakerNoteFields fields;
    std::string error;
    ASSERT_TRUE(parseMakerNote(view(note), fields, error)) << error;
    EXPECT_TRUE(fields.nikon);
    EXPECT_DOUBLE_EQ(fields.whiteBalanceRed, 2.0);
    EXPECT_DOUBLE_EQ(fields.whiteBalanceBlue, 1.5);
    EXPECT_TRUE(fields.hasBlackLevel);
    EXPECT_EQ(fields.blackLevel14[3], 1011u);
    EXPECT_EQ(fields.crop.left, 4u);
    EXPECT_EQ(fields.crop.height, 5000u);
    EXPECT_EQ(fields.nefCompression, 4);
    EXPECT_TRUE(fields.burst.present);
    EXPECT_EQ(fields.burst.shotNumber, 2u);
    EXPECT_EQ(fields.burst.firstNumber(), 103u);
    EXPECT_TRUE(fields.decoder.present);
    EXPECT_EQ(fields.decoder.version0, 0x46);
    EXPECT_EQ(fields.decoder.predictors[3], 2051u);
    EXPECT_EQ(fields.decoder.curveSize, 683u);
  }
}

TEST(NefMetadataReader, TakesShortRecordsAsAbsentAndRefusesDamagedDirectories) {
  const ByteOrder order = ByteOrder::Little;
  // Each record falls just short of what its reader needs: a 9-byte burst record, 11-byte
  // compression and decoder records, and three black levels instead of four. The directory itself
  // is sound, so parsing succeeds with nothing decoded.
  const std::vector<NoteEntry> shortRecords = {
      {tiff::kNikonBurstRecord, tiff::kTypeUndefined, Bytes{'0', '1', '0', '0', 1, 2, 3, 4, 5}},
      {tiff::kNikonCompressionRecord, tiff::kTypeUndefined, Bytes(11, 0)},
      {tiff::kNikonDecoderParams, tiff::kTypeUndefined, Bytes(11, 0)},
      {tiff::kNikonBlackLevel, tiff::kTypeShort, shorts(order, {1, 2, 3})},
  };
  // kMaxEntries entries of tag 0x00FF sit exactly at the cap; one more must make the directory
  // read fail.
  const std::vector<NoteEntry> many(NefLimits::kMaxEntries,
                                    {0x00FF, tiff::kTypeShort, Bytes(2, 0)});
  std::vector<NoteEntry> tooMany = many;
  tooMany.push_back({0x00FF, tiff::kTypeShort, Bytes(2, 0)});
  Bytes truncated = makerNote(order, engineRecords(order));
  // Keeps the header, the count and three entries. The count still claims six, so reading the
  // directory runs off the end.
  truncated.resize(kEmbeddedTiffOffset + 8 + 2 + 12 * 3);
  const struct {
    const char* name;
    Bytes note;
    bool ok;
    bool nikon;
  } cases[] = {
      {"short records", makerNote(order, shortRecords), true, true},
      {"entries at the cap", makerNote(order, many), true, true},
      {"entries past the cap", makerNote(order, tooMany), false, false},
      {"directory cut short", truncated, false, false},
      {"no TIFF header after Nikon",
       makerNoteHead(std::string("Nikon\0\x02\x10\0\0", 10), "XX", 42, order), false, false},
      {"another maker's note", Bytes(64, 'x'), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakerNoteFields fields;
    std::string error;
    // A failure must come with an error message, and a success with none.
    EXPECT_EQ(parseMakerNote(view(c.note), fields, error), c.ok);
    EXPECT_EQ(error.empty(), c.ok) << error;
    EXPECT_EQ(fields.nikon, c.nikon);
    // No record may reach `fields` in any case, even in the truncated note, whose first entries
    // are whole.
    EXPECT_FALSE(fields.burst.present);
    EXPECT_FALSE(fields.hasBlackLevel);
    EXPECT_FALSE(fields.decoder.present);
    EXPECT_EQ(fields.nefCompression, -1);
  }
}

TEST(NefMetadataLimits, EngineWalkUsesTheSharedCaps) {
  constexpr tiff::WalkLimits walk = NefLimits::walk();
  EXPECT_EQ(walk.directory.maxEntries, NefLimits::kMaxEntries);
  EXPECT_EQ(walk.maxDirectories, NefLimits::kMaxIfds);
  // The pre-flight's per-directory cap may not exceed what the engine accepts.
  EXPECT_LE(NefLimits::kMaxInspectionEntries, NefLimits::kMaxEntries);
}

}  // namespace
}  // namespace zelvatrin::nef_metadata
