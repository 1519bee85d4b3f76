/*
 * Builds TIFF and Nikon raw byte images for tests. TiffBuilder keeps one growing byte string:
 * append pads it to an even length and returns the new piece's offset counted from base_, and
 * appendIfd writes a tiff::IfdWriter directory at such an offset, in the order its entries were
 * given. buildNef appends child directories before their parents, so each parent can hold its
 * child's offset, and appends IFD0 last, patching its offset into the header's placeholder. The
 * NefFixture makers start from pixelShiftFrame and change one or two fields to get each other kind
 * of frame.
 */
#include "testsupport/tiff_builder.h"

#include <algorithm>
#include <utility>

#include "tiff/ifd_writer.h"

namespace zelvatrin::testing {
namespace {

using tiff::kTypeAscii;
using tiff::kTypeLong;
using tiff::kTypeShort;
using tiff::kTypeUndefined;

// Writes `value` into `size` bytes in the chosen byte order.
std::string encode(std::uint32_t value, int size, bool littleEndian) {
  std::string out;
  tiff::appendUnsigned(out, value, size,
                       littleEndian ? tiff::ByteOrder::Little : tiff::ByteOrder::Big);
  return out;
}

}  // namespace

FixtureEntry shortEntry(std::uint16_t tag, std::vector<std::uint32_t> values) {
  const auto count = static_cast<std::uint32_t>(values.size());
  return {tag, kTypeShort, count, std::move(values), {}, std::nullopt};
}

FixtureEntry longEntry(std::uint16_t tag, std::vector<std::uint32_t> values) {
  const auto count = static_cast<std::uint32_t>(values.size());
  return {tag, kTypeLong, count, std::move(values), {}, std::nullopt};
}

// The terminating null is counted, as a TIFF ASCII count includes it: "abc" gives count 4.
FixtureEntry asciiEntry(std::uint16_t tag, std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  return bytesEntry(tag, kTypeAscii, bytes);
}

FixtureEntry bytesEntry(std::uint16_t tag, std::uint16_t type, std::string_view bytes) {
  return {tag,         type, static_cast<std::uint32_t>(bytes.size()), {}, std::string(bytes),
          std::nullopt};
}

// valueField goes straight into the entry's value field, with no data behind it, so a fixture can
// make an entry point anywhere.
FixtureEntry rawEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::uint32_t valueField) {
  return {tag, type, count, {}, {}, valueField};
}

TiffBuilder::TiffBuilder(bool littleEndian, std::uint32_t base)
    : littleEndian_(littleEndian), base_(base) {}

std::string TiffBuilder::u16(std::uint32_t value) const { return encode(value, 2, littleEndian_); }

std::string TiffBuilder::u32(std::uint32_t value) const { return encode(value, 4, littleEndian_); }

std::uint32_t TiffBuilder::append(std::string_view bytes) {
  // Pieces start at even positions, as TIFF offsets are word aligned: with base 10 and 23 bytes so
  // far, one null is added and the offset returned is 14.
  if (bytes_.size() % 2 != 0) bytes_.push_back('\0');
  const auto offset = static_cast<std::uint32_t>(bytes_.size() - base_);
  bytes_.append(bytes);
  return offset;
}

std::string TiffBuilder::encodeValues(const FixtureEntry& entry) const {
  // Supplied bytes win over numbers, and an entry with neither gets no data; SHORT values take 2
  // bytes each and any other type 4.
  if (!entry.bytes.empty() || entry.numbers.empty()) return entry.bytes;
  const int size = entry.type == kTypeShort ? 2 : 4;
  std::string out;
  for (const std::uint32_t number : entry.numbers) out += encode(number, size, littleEndian_);
  return out;
}

std::uint32_t TiffBuilder::appendIfd(const std::vector<FixtureEntry>& entries) {
  // Entries stay in the order given: fixtures may break the sorting rule on purpose.
  tiff::IfdWriter directory(littleEndian_ ? tiff::ByteOrder::Little : tiff::ByteOrder::Big,
                            tiff::EntryOrder::AsAdded);
  for (const FixtureEntry& entry : entries) {
    if (entry.valueField) {
      directory.addField(entry.tag, entry.type, entry.count, *entry.valueField);
    } else {
      directory.add(entry.tag, entry.type, entry.count, encodeValues(entry));
    }
  }
  // Appending nothing only pads, so the offset is where serialize's output begins.
  const std::uint32_t offset = append({});
  bytes_ += directory.serialize(bytes_.size(), base_, 0, false);
  return offset;
}

void TiffBuilder::patchU32(std::size_t position, std::uint32_t value) {
  // `position` counts from the start of the byte string, not from base_.
  bytes_.replace(position, 4, u32(value));
}

TiffBuilder tiffFile(bool littleEndian) {
  TiffBuilder file(littleEndian);
  // The first-directory offset is written as 0 here and filled in by setIfd0Offset once IFD0 is
  // appended.
  file.append(std::string(littleEndian ? "II" : "MM") + file.u16(42) + file.u32(0));
  return file;
}

void setIfd0Offset(TiffBuilder& file, std::uint32_t offset) { file.patchU32(4, offset); }

std::string nikonMakerNote(bool littleEndian, const std::vector<FixtureEntry>& entries) {
  // Offsets inside the maker note count from its embedded header, 10 bytes in.
  TiffBuilder note(littleEndian, 10);
  note.append(std::string("Nikon\0\x02\x10\0\0", 10));
  note.append(std::string(littleEndian ? "II" : "MM") + note.u16(42) + note.u32(8));
  note.appendIfd(entries);
  return note.bytes();
}

std::string pixelShiftRecord(std::uint8_t pixelShiftByte, std::string_view version) {
  // The version fills up to the first 4 bytes and the flag sits at position 4; the other bytes
  // stay zero.
  std::string record(28, '\0');
  record.replace(0, std::min<std::size_t>(version.size(), 4), version.substr(0, 4));
  record[4] = static_cast<char>(pixelShiftByte);
  return record;
}

std::string burstRecord(bool littleEndian, std::uint32_t shotNumber, std::uint32_t pixelShiftFlag,
                        std::string_view version) {
  // The record is 16 bytes: the version cut or padded to 4, then three 4-byte numbers in the given
  // byte order.
  std::string record(version.substr(0, 4));
  record.resize(4, '\0');
  record += encode(103, 4, littleEndian) + encode(shotNumber, 4, littleEndian) +
            encode(pixelShiftFlag, 4, littleEndian);
  return record;
}

std::string buildNef(const NefFixture& fixture) {
  TiffBuilder file = tiffFile(fixture.littleEndian);
  // Standard TIFF tags: 254 subfile type, 256 width, 257 height, 258 bits per sample, 259
  // compression, 277 samples per pixel.
  std::vector<FixtureEntry> raw{longEntry(254, {0}), longEntry(256, {fixture.width}),
                                longEntry(257, {fixture.height})};
  if (fixture.bitsPerSample != 0) {
    // Three values, as a colour-array image would list them: the reader must follow the offset.
    const std::uint32_t bits = fixture.bitsPerSample;
    raw.push_back(shortEntry(258, {bits, bits, bits}));
  }
  raw.push_back(shortEntry(259, {fixture.compression}));
  raw.push_back(shortEntry(277, {fixture.samplesPerPixel}));
  // The raw directory is appended first so IFD0's tag 330 (SubIFDs) can carry its offset.
  const std::uint32_t primary = file.appendIfd(raw);

  std::vector<FixtureEntry> ifd0{longEntry(254, {1}), asciiEntry(272, fixture.model),
                                 longEntry(330, {primary})};
  if (fixture.withExif) {
    std::vector<FixtureEntry> exif{shortEntry(0x8827, {64})};
    if (fixture.withMakerNote) {
      std::vector<FixtureEntry> notes{asciiEntry(0x0001, "0211")};
      if (fixture.burstRecordBytes) {
        notes.push_back(bytesEntry(0x0056, kTypeUndefined, *fixture.burstRecordBytes));
      }
      if (fixture.pixelShiftRecordBytes) {
        notes.push_back(bytesEntry(0x005E, kTypeUndefined, *fixture.pixelShiftRecordBytes));
      }
      notes.insert(notes.end(), fixture.extraMakerNoteEntries.begin(),
                   fixture.extraMakerNoteEntries.end());
      exif.push_back(
          bytesEntry(0x927C, kTypeUndefined, nikonMakerNote(fixture.makerNoteLittleEndian, notes)));
    }
    // Tag 34665 points at the Exif directory, which is appended before IFD0 for that reason.
    ifd0.push_back(longEntry(34665, {file.appendIfd(exif)}));
  }
  // Extra entries follow the built ones and are not sorted.
  ifd0.insert(ifd0.end(), fixture.extraIfd0Entries.begin(), fixture.extraIfd0Entries.end());
  setIfd0Offset(file, file.appendIfd(ifd0));
  return file.bytes();
}

NefFixture pixelShiftFrame(std::string model, std::uint32_t width, std::uint32_t height) {
  NefFixture fixture;
  fixture.model = std::move(model);
  fixture.width = width;
  fixture.height = height;
  fixture.pixelShiftRecordBytes = pixelShiftRecord(1);
  // The burst record uses the maker note's byte order, so its numbers read back as written.
  fixture.burstRecordBytes = burstRecord(fixture.makerNoteLittleEndian, 1, 1);
  return fixture;
}

NefFixture zrStylePixelShiftFrame(std::string model, std::uint32_t width, std::uint32_t height) {
  NefFixture fixture = pixelShiftFrame(std::move(model), width, height);
  // The burst record still has shot 1 and flag 1; only the byte in the pixel-shift record becomes
  // 0.
  fixture.pixelShiftRecordBytes = pixelShiftRecord(0);
  return fixture;
}

NefFixture notPixelShiftFrame(std::string model, std::uint32_t width, std::uint32_t height) {
  NefFixture fixture = pixelShiftFrame(std::move(model), width, height);
  fixture.pixelShiftRecordBytes = pixelShiftRecord(0);
  // Both records now say no pixel shift, and the shot number is 0.
  fixture.burstRecordBytes = burstRecord(fixture.makerNoteLittleEndian, 0, 0);
  return fixture;
}

NefFixture alreadyMergedFrame(std::string model, std::uint32_t width, std::uint32_t height) {
  NefFixture fixture = pixelShiftFrame(std::move(model), width, height);
  // Three samples per pixel describe an image that is no longer one sample per site.
  fixture.samplesPerPixel = 3;
  return fixture;
}

NefFixture twelveBitFrame(std::string model, std::uint32_t width, std::uint32_t height) {
  NefFixture fixture = pixelShiftFrame(std::move(model), width, height);
  // The three bits-per-sample values become 12.
  fixture.bitsPerSample = 12;
  return fixture;
}

std::string unreadableBytes() { return "not a raw"; }

}  // namespace zelvatrin::testing
