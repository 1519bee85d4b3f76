/*
 * Runs inspectNefBytes and inspectNefFrame over fixture NEFs and checks all six fields of each
 * result. Each case changes one thing in a good pixel-shift frame, using with on the fixture or
 * replaceFirst on its bytes. The cases cover the 0x005E pixel-shift record, the 0x0056 burst
 * record that ZR-style frames use, the EXIF and maker-note structure around them, merged results,
 * and reading through a real file with a non-ASCII name.
 */
#include "nef/frame_inspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin {
namespace {

using namespace zelvatrin::testing;

// The TIFF UNDEFINED field type, used for hand-made maker-note record entries.
constexpr std::uint16_t kUndefined = 7;

// Only the first match changes. With no match the bytes come back unchanged, so a case whose
// pattern is missing would silently test the good file.
std::string replaceFirst(std::string bytes, std::string_view from, std::string_view to) {
  const auto at = bytes.find(from);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

NefFixture with(NefFixture fixture, void (*change)(NefFixture&)) {
  change(fixture);
  return fixture;
}

// A case that names only a status expects the default frame's dimensions, 14 bits and model. These
// are found before the maker note decides, so even a NotPixelShift result carries them.
struct Expected {
  FrameStatus status;
  std::uint32_t width = 8256;
  std::uint32_t height = 5504;
  std::uint16_t bits = 14;
  std::uint8_t pixelShiftByte = 0;
  std::string model = "NIKON Z8";
};

struct Case {
  const char* name;
  std::string bytes;
  Expected expected;
};

// Every field is compared, so each case pins size, bit depth, byte and model, not just the status.
void expectInspection(const Case& c) {
  SCOPED_TRACE(c.name);
  const NefFrameInfo info = inspectNefBytes(c.bytes);
  EXPECT_EQ(info.status, c.expected.status);
  EXPECT_EQ(info.model, c.expected.model);
  EXPECT_EQ(info.width, c.expected.width);
  EXPECT_EQ(info.height, c.expected.height);
  EXPECT_EQ(info.bitsPerSample, c.expected.bits);
  EXPECT_EQ(info.pixelShiftByte, c.expected.pixelShiftByte);
}

TEST(FrameInspectionTest, PixelShiftRecordDecides) {
  // Drops the burst record so that only the 0x005E record can decide.
  const auto recordOnly = [](std::string record) {
    NefFixture f = pixelShiftFrame();
    f.burstRecordBytes.reset();
    f.pixelShiftRecordBytes = std::move(record);
    return buildNef(f);
  };
  // One byte short of the 28 that the record needs. This counts as no record rather than an
  // unrecognised one.
  const std::string shortRecord = pixelShiftRecord(1).substr(0, 27);
  const Case cases[] = {
      {"pixel shift, II file",
       buildNef(pixelShiftFrame()),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 1}},
      {"pixel shift, MM file with an II maker note",
       buildNef(with(pixelShiftFrame(), [](NefFixture& f) { f.littleEndian = false; })),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 1}},
      {"pixel shift, II file with an MM maker note",
       buildNef(with(pixelShiftFrame(),
                     [](NefFixture& f) {
                       // Flipping the maker-note order also rebuilds the burst record in the
                       // matching order, which keeps the fixture consistent.
                       f.makerNoteLittleEndian = false;
                       f.burstRecordBytes = burstRecord(false, 1, 1);
                     })),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 1}},
      {"byte 4 = 0", recordOnly(pixelShiftRecord(0)), {FrameStatus::NotPixelShift}},
      {"byte 4 = 7",
       recordOnly(pixelShiftRecord(7)),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 7}},
      {"12-bit", buildNef(twelveBitFrame()), {FrameStatus::Not14Bit, 8256, 5504, 12, 1}},
      {"no BitsPerSample",
       buildNef(with(pixelShiftFrame(), [](NefFixture& f) { f.bitsPerSample = 0; })),
       {FrameStatus::PixelShiftOk, 8256, 5504, 0, 1}},
      {"version 0101, byte 4 = 1",
       recordOnly(pixelShiftRecord(1, "0101")),
       {FrameStatus::UnrecognisedMakerNote}},
      {"version 0101, byte 4 = 0",
       recordOnly(pixelShiftRecord(0, "0101")),
       {FrameStatus::NotPixelShift}},
      {"no record",
       buildNef(with(pixelShiftFrame(),
                     [](NefFixture& f) {
                       f.pixelShiftRecordBytes.reset();
                       f.burstRecordBytes.reset();
                     })),
       {FrameStatus::NotPixelShift}},
      {"record of 27 bytes", recordOnly(shortRecord), {FrameStatus::NotPixelShift}},
      {"record of 28 bytes past the end of the file",
       buildNef(with(pixelShiftFrame(),
                     [](NefFixture& f) {
                       // A 28-byte record lying outside the file is unreadable. That gives
                       // UnrecognisedMakerNote, unlike the 27-byte short record, which gives
                       // NotPixelShift.
                       f.pixelShiftRecordBytes.reset();
                       f.extraMakerNoteEntries = {rawEntry(0x005E, kUndefined, 28, 0x7FFFFF00)};
                     })),
       {FrameStatus::UnrecognisedMakerNote}},
      {"not 14-bit is never said of a non-pixel-shift frame",
       buildNef(with(notPixelShiftFrame(), [](NefFixture& f) { f.bitsPerSample = 12; })),
       {FrameStatus::NotPixelShift, 8256, 5504, 12, 0}},
  };
  for (const auto& c : cases) expectInspection(c);
}

// Nikon ZR frames keep 0 in byte 4 of 0x005E and mark pixel shift in the burst record 0x0056.
TEST(FrameInspectionTest, BurstRecordMarksPixelShift) {
  // Builds a ZR-style frame with the given 0x005E and 0x0056 records; nullopt leaves a record out.
  const auto burst = [](std::optional<std::string> record5E, std::optional<std::string> record56) {
    NefFixture f = pixelShiftFrame("NIKON ZR", 6064, 4040);
    f.pixelShiftRecordBytes = std::move(record5E);
    f.burstRecordBytes = std::move(record56);
    return buildNef(f);
  };
  // Replaces the burst record with one hand-made 0x0056 entry, to test entries whose declared size
  // or offset is bad.
  const auto withEntry = [](FixtureEntry entry) {
    NefFixture f = zrStylePixelShiftFrame();
    f.burstRecordBytes.reset();
    f.extraMakerNoteEntries = {std::move(entry)};
    return buildNef(f);
  };
  // A little-endian burst record whose flag, the third argument, is 1. The flag cases below show
  // that 0 and 2 do not mark pixel shift.
  const std::string marked = burstRecord(true, 4, 1);
  const Expected ok{FrameStatus::PixelShiftOk, 6064, 4040, 14, 0, "NIKON ZR"};
  const Expected notShift{FrameStatus::NotPixelShift, 6064, 4040, 14, 0, "NIKON ZR"};
  // An unknown 0x005E version with byte 4 set stays unrecognised even beside a marked burst
  // record, and a short 0x005E ends the decision. A burst record that is short, unreadable, of
  // another version or in the wrong byte order only makes the frame not pixel shift.
  const Case cases[] = {
      {"0x005E byte 4 = 0", buildNef(zrStylePixelShiftFrame()), ok},
      {"0x005E absent", burst(std::nullopt, marked), ok},
      {"0x005E version 0101 with byte 4 = 0", burst(pixelShiftRecord(0, "0101"), marked), ok},
      {"0x005E version 0101 with byte 4 = 1 stays unrecognised",
       burst(pixelShiftRecord(1, "0101"), marked),
       {FrameStatus::UnrecognisedMakerNote, 6064, 4040, 14, 0, "NIKON ZR"}},
      {"0x005E of 27 bytes is not looked past", burst(pixelShiftRecord(0).substr(0, 27), marked),
       notShift},
      {"12-bit",
       buildNef(with(zrStylePixelShiftFrame(), [](NefFixture& f) { f.bitsPerSample = 12; })),
       {FrameStatus::Not14Bit, 6064, 4040, 12, 0, "NIKON ZR"}},
      {"MM maker note",
       buildNef(with(zrStylePixelShiftFrame(),
                     [](NefFixture& f) {
                       f.makerNoteLittleEndian = false;
                       f.burstRecordBytes = burstRecord(false, 4, 1);
                     })),
       ok},
      {"flag in the wrong byte order",
       buildNef(
           with(zrStylePixelShiftFrame(), [](NefFixture& f) { f.makerNoteLittleEndian = false; })),
       notShift},
      {"flag 0", burst(pixelShiftRecord(0), burstRecord(true, 4, 0)), notShift},
      {"flag 2", burst(pixelShiftRecord(0), burstRecord(true, 4, 2)), notShift},
      {"version 0200", burst(pixelShiftRecord(0), burstRecord(true, 4, 1, "0200")), notShift},
      {"15 bytes", burst(pixelShiftRecord(0), marked.substr(0, 15)), notShift},
      {"16 bytes past the end of the file", withEntry(rawEntry(0x0056, kUndefined, 16, 0x7FFFFF00)),
       notShift},
      {"16 bytes at an offset that wraps", withEntry(rawEntry(0x0056, kUndefined, 16, 0xFFFFFFFF)),
       notShift},
      {"declared as 4 LONGs", withEntry(rawEntry(0x0056, 4, 4, 0x7FFFFF00)), notShift},
  };
  for (const auto& c : cases) expectInspection(c);
}

TEST(FrameInspectionTest, StructureAroundTheMakerNote) {
  const std::string good = buildNef(pixelShiftFrame());
  const auto noExif = with(pixelShiftFrame(), [](NefFixture& f) { f.withExif = false; });
  const auto noMakerNote = with(pixelShiftFrame(), [](NefFixture& f) { f.withMakerNote = false; });
  // The maker-note header bytes that the cases below search for and alter.
  const std::string nikon("Nikon\0\x02\x10\0\0II", 12);
  // A header signed NIKON counts as not Nikon at all. A recognised signature with a bad byte-order
  // mark, magic or IFD offset counts as damaged. The IFD0 case writes eight bytes over three and
  // cuts the file back to its old size, so only the offset changes.
  const Case cases[] = {
      {"no EXIF IFD", buildNef(noExif), {FrameStatus::NotPixelShift}},
      {"no maker note", buildNef(noMakerNote), {FrameStatus::NotPixelShift}},
      {"maker note signed NIKON",
       replaceFirst(good, "Nikon", "NIKON"),
       {FrameStatus::NotPixelShift}},
      {"maker note with IM",
       replaceFirst(good, nikon, std::string("Nikon\0\x02\x10\0\0IM", 12)),
       {FrameStatus::UnrecognisedMakerNote}},
      {"maker note MM with a little-endian magic",
       replaceFirst(good, nikon + std::string("\x2A\0", 2),
                    std::string("Nikon\0\x02\x10\0\0MM\x2A\0", 14)),
       {FrameStatus::UnrecognisedMakerNote}},
      {"maker-note IFD past the end",
       replaceFirst(good, nikon + std::string("\x2A\0\x08\0\0\0", 6),
                    nikon + std::string("\x2A\0\0\0\0\x7F", 6)),
       {FrameStatus::UnrecognisedMakerNote}},
      {"IFD0 offset past the end",
       replaceFirst(good, "II*", std::string("II*\0\0\0\0\x7F", 8)).substr(0, good.size()),
       {FrameStatus::Unreadable, 0, 0, 0, 0, ""}},
      {"ten bytes", good.substr(0, 10), {FrameStatus::Unreadable, 0, 0, 0, 0, ""}},
      {"not a TIFF file", unreadableBytes(), {FrameStatus::Unreadable, 0, 0, 0, 0, ""}},
  };
  for (const auto& c : cases) expectInspection(c);
}

TEST(FrameInspectionTest, MergedResults) {
  // Adds entries to IFD0 of a pixel-shift frame. Tags 277, 262, 259 and 256 are the TIFF
  // SamplesPerPixel, Photometric, Compression and ImageWidth tags.
  const auto ifd0 = [](std::vector<FixtureEntry> entries) {
    NefFixture f = pixelShiftFrame();
    f.extraIfd0Entries = std::move(entries);
    return buildNef(f);
  };
  // Three samples alone do not make a merged result: the sub-IFD test also needs Nikon raw
  // compression, and the IFD0 test needs RGB or that compression. A merged IFD0 reports its own
  // size, here only a width of 640. Merged wins before the maker note or bit depth is looked at.
  const Case cases[] = {
      {"primary image with 3 samples",
       buildNef(alreadyMergedFrame()),
       {FrameStatus::AlreadyMerged}},
      {"3 samples, compression 1",
       buildNef(with(alreadyMergedFrame(), [](NefFixture& f) { f.compression = 1; })),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 1}},
      {"IFD0 RGB with 3 samples",
       ifd0({shortEntry(277, {3}), shortEntry(262, {2}), longEntry(256, {640})}),
       {FrameStatus::AlreadyMerged, 640, 0, 0}},
      {"IFD0 Nikon raw with 3 samples",
       ifd0({shortEntry(277, {3}), shortEntry(259, {34713})}),
       {FrameStatus::AlreadyMerged, 0, 0, 0}},
      {"IFD0 RGB with 1 sample",
       ifd0({shortEntry(277, {1}), shortEntry(262, {2})}),
       {FrameStatus::PixelShiftOk, 8256, 5504, 14, 1}},
      {"merged wins over a pixel-shift maker note and 12 bits",
       buildNef(with(alreadyMergedFrame(), [](NefFixture& f) { f.bitsPerSample = 12; })),
       {FrameStatus::AlreadyMerged, 8256, 5504, 12}},
  };
  for (const auto& c : cases) expectInspection(c);
}

TEST(FrameInspectionTest, ReadsThroughTheFile) {
  TempDir dir;
  // A non-ASCII name with a space checks that the UTF-8 path reaches the file.
  const auto frame = dir.write("帧 01.NEF", buildNef(pixelShiftFrame("NIKON Z 8", 100, 50)));
  const NefFrameInfo info = inspectNefFrame(pathToUtf8(frame));
  EXPECT_EQ(info.status, FrameStatus::PixelShiftOk);
  EXPECT_EQ(info.model, "NIKON Z 8");
  EXPECT_EQ(info.width, 100u);
  EXPECT_EQ(info.height, 50u);

  // An empty path, a missing file and a ten-byte file all end as Unreadable with no model.
  for (const std::string& path : {std::string(), pathToUtf8(dir.file("missing.NEF")),
                                  pathToUtf8(dir.write("short.NEF", "0123456789"))}) {
    SCOPED_TRACE(path);
    const NefFrameInfo bad = inspectNefFrame(path);
    EXPECT_EQ(bad.status, FrameStatus::Unreadable);
    EXPECT_EQ(bad.model, "");
  }
}

}  // namespace
}  // namespace zelvatrin
