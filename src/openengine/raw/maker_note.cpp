/*
 * Parses a Nikon maker note into MakerNoteFields. parseMakerNote checks the "Nikon\0" prefix and
 * reads the TIFF header embedded 10 bytes in. It then walks the first IFD under NefLimits::walk()
 * and hands each known tag to a small reader that fills one group of fields. The readers skip
 * entries that are invalid or too short, leaving those fields as the caller set them. A note
 * without the prefix is not an error: the call returns true and sets nothing, so fields.nikon
 * tells whether a note was parsed.
 */
#include "openengine/raw/maker_note.h"

#include <cstring>

#include "openengine/raw/nef_limits.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine {
namespace {

// "Nikon\0", two version bytes, two zero bytes, then the embedded TIFF header.
constexpr std::size_t kEmbeddedTiffOffset = 10;

void readWhiteBalance(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  // Value 0 is red and value 1 is blue, each read with 1.0 passed as the fallback.
  fields.whiteBalanceRed = tiff::entryRational(entry, order, 0, 1.0);
  fields.whiteBalanceBlue = tiff::entryRational(entry, order, 1, 1.0);
}

void readBlackLevel(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  // Only SHORT entries with at least four values are taken, and hasBlackLevel is set only after
  // all four are stored.
  if (!entry.valid || entry.type != 3 || entry.count < 4) return;
  for (std::uint32_t i = 0; i < 4; ++i) {
    fields.blackLevel14[i] = static_cast<std::uint16_t>(tiff::entryUnsigned(entry, order, i));
  }
  fields.hasBlackLevel = true;
}

void readCrop(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  // Unlike the black level, the type is not checked; the first four values are read unsigned.
  if (!entry.valid || entry.count < 4) return;
  fields.crop = {tiff::entryUnsigned(entry, order, 0), tiff::entryUnsigned(entry, order, 1),
                 tiff::entryUnsigned(entry, order, 2), tiff::entryUnsigned(entry, order, 3)};
}

void readCompressionRecord(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  // Z bodies moved NEFCompression into bytes 10-11 of this record (0x0093 is absent).
  if (!entry.valid || entry.value.size() < 12) return;
  // Tag 0x0093 in the same switch also sets nefCompression, so if both entries appear, the later
  // one in the IFD wins.
  fields.nefCompression = entry.value.u16(10, order);
}

void readBurstRecord(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  if (!entry.valid || entry.value.size() < 16) return;
  // The record must start with the ASCII version "0100". It is followed by three 32-bit values at
  // offsets 4, 8 and 12, and pixel shift is set only when the third one is exactly 1.
  if (std::memcmp(entry.value.data(), "0100", 4) != 0) return;
  fields.burst.present = true;
  fields.burst.burstStart = entry.value.u32(4, order);
  fields.burst.shotNumber = entry.value.u32(8, order);
  fields.burst.pixelShift = entry.value.u32(12, order) == 1;
}

void readDecoderParams(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  if (!entry.valid || entry.value.size() < 12) return;
  NikonDecoderParams& p = fields.decoder;
  p.version0 = entry.value[0];
  p.version1 = entry.value[1];
  // Some older bodies put 2110 bytes of other data between the version and the predictors.
  const std::uint64_t base = (p.version0 == 0x49 || p.version1 == 0x58) ? 2110 : 0;
  // This covers four 16-bit predictors and the 16-bit curve size: 8 + 2 = 10 bytes. With version0
  // 0x49 the predictors sit at 2112..2119 and the curve size at 2120; otherwise they sit at 2..9
  // and 10.
  if (!entry.value.contains(base + 2, 10)) return;
  for (std::uint32_t i = 0; i < 4; ++i) {
    p.predictors[i] = entry.value.u16(base + 2 + 2 * i, order);
  }
  p.curveSize = entry.value.u16(base + 10, order);
  // present is set last, so it is true only when the predictors and curve size were all read.
  p.present = true;
}

}  // namespace

bool parseMakerNote(tiff::ByteView note, MakerNoteFields& fields, std::string& error) {
  // The note must hold the 10-byte prefix area plus an 8-byte TIFF header; anything shorter or
  // without the prefix counts as not a Nikon note.
  if (note.size() < kEmbeddedTiffOffset + 8 || std::memcmp(note.data(), "Nikon\0", 6) != 0) {
    return true;
  }
  const tiff::ByteView embedded =
      note.sub(kEmbeddedTiffOffset, note.size() - kEmbeddedTiffOffset);
  tiff::MemorySource source(embedded);
  const auto header = tiff::readTiffHeader(source);
  if (!header) {
    error = "maker note: no TIFF header after \"Nikon\"";
    return false;
  }
  const tiff::ByteOrder order = header->order;
  tiff::TiffReader reader(embedded, order, NefLimits::walk());
  tiff::TiffIfd ifd;
  // The reader's message is kept and prefixed with "maker note ".
  if (!reader.readIfd(header->firstIfd, ifd, error)) {
    error = "maker note " + error;
    return false;
  }
  // fields.nikon is set only after the IFD has been read.
  fields.nikon = true;
  for (const tiff::TiffEntry& entry : ifd.entries) {
    switch (entry.tag) {
      case 0x000C: readWhiteBalance(entry, order, fields); break;
      case 0x003D: readBlackLevel(entry, order, fields); break;
      case 0x0045: readCrop(entry, order, fields); break;
      case 0x0051: readCompressionRecord(entry, order, fields); break;
      case 0x0056: readBurstRecord(entry, order, fields); break;
      case 0x0093:
        // The plain compression tag is read as an unsigned value and used only when the entry is
        // valid.
        if (entry.valid) fields.nefCompression = static_cast<int>(tiff::entryUnsigned(entry, order));
        break;
      case 0x0096: readDecoderParams(entry, order, fields); break;
      default: break;
    }
  }
  return true;
}

}  // namespace zelvatrin::openengine
