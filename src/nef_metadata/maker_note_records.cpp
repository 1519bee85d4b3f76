/*
 * Decoders for maker-note records. decodeEngineRecord dispatches each directory entry by tag to a
 * reader that returns early on an invalid or too-short entry, so `fields` keeps its default or an
 * earlier value. Entries apply in directory order. decodeBurstRecord and decodePixelShiftRecord
 * work on plain byte views and share the "0100" version check.
 */
#include "nef_metadata/maker_note_records.h"

#include <cstring>

#include "tiff/tiff_tags.h"

namespace zelvatrin::nef_metadata {
namespace {

constexpr char kRecordVersion[4] = {'0', '1', '0', '0'};

bool hasKnownVersion(tiff::ByteView record) {
  // Records shorter than four bytes fail rather than being compared past their end.
  return record.size() >= sizeof kRecordVersion &&
         std::memcmp(record.data(), kRecordVersion, sizeof kRecordVersion) == 0;
}

void readWhiteBalance(const tiff::TiffEntry& entry, tiff::ByteOrder order,
                      MakerNoteFields& fields) {
  fields.whiteBalanceRed = tiff::entryRational(entry, order, 0, 1.0);
  fields.whiteBalanceBlue = tiff::entryRational(entry, order, 1, 1.0);
}

void readBlackLevel(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  // hasBlackLevel is set only when four shorts are present; three shorts leave blackLevel14
  // untouched.
  if (!entry.valid || entry.type != tiff::kTypeShort || entry.count < 4) return;
  for (std::uint32_t i = 0; i < 4; ++i) {
    fields.blackLevel14[i] = static_cast<std::uint16_t>(tiff::entryUnsigned(entry, order, i));
  }
  fields.hasBlackLevel = true;
}

void readCrop(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  if (!entry.valid || entry.count < 4) return;
  fields.crop = {tiff::entryUnsigned(entry, order, 0), tiff::entryUnsigned(entry, order, 1),
                 tiff::entryUnsigned(entry, order, 2), tiff::entryUnsigned(entry, order, 3)};
}

void readCompressionRecord(const tiff::TiffEntry& entry, tiff::ByteOrder order,
                           MakerNoteFields& fields) {
  // Z bodies moved NEFCompression into bytes 10-11 of this record (0x0093 is absent).
  if (!entry.valid || entry.value.size() < 12) return;
  // Both this record and kNikonNefCompression write nefCompression, and whichever entry comes
  // later in the directory wins.
  fields.nefCompression = entry.value.u16(10, order);
}

void readBurst(const tiff::TiffEntry& entry, tiff::ByteOrder order, MakerNoteFields& fields) {
  if (!entry.valid) return;
  const BurstRecord burst = decodeBurstRecord(entry.value, order);
  // A record that does not decode leaves any burst already in `fields` as it was.
  if (burst.present) fields.burst = burst;
}

void readDecoderParams(const tiff::TiffEntry& entry, tiff::ByteOrder order,
                       MakerNoteFields& fields) {
  if (!entry.valid || entry.value.size() < 12) return;
  NikonDecoderParams& p = fields.decoder;
  p.version0 = entry.value[0];
  p.version1 = entry.value[1];
  // Some older bodies put 2110 bytes of other data between the version and the predictors.
  const std::uint64_t base = (p.version0 == 0x49 || p.version1 == 0x58) ? 2110 : 0;
  // If the shifted range is missing, the version bytes are already stored but present stays false,
  // so readers must test present.
  if (!entry.value.contains(base + 2, 10)) return;
  for (std::uint32_t i = 0; i < 4; ++i) {
    p.predictors[i] = entry.value.u16(base + 2 + 2 * i, order);
  }
  p.curveSize = entry.value.u16(base + 10, order);
  p.present = true;
}

}  // namespace

BurstRecord decodeBurstRecord(tiff::ByteView record, tiff::ByteOrder order) {
  BurstRecord burst;
  // A record that is too short or not "0100" comes back with present false and every field zero.
  // Bytes past the first 16 are ignored.
  if (record.size() < kBurstRecordBytes || !hasKnownVersion(record)) return burst;
  burst.present = true;
  burst.burstStart = record.u32(4, order);
  burst.shotNumber = record.u32(8, order);
  // Only exactly 1 marks pixel shift; 2 or any other value does not.
  burst.pixelShift = record.u32(12, order) == 1;
  return burst;
}

PixelShiftRecord decodePixelShiftRecord(tiff::ByteView record) {
  PixelShiftRecord shift;
  if (record.size() < kPixelShiftRecordBytes) return shift;
  // Unlike the burst record, an unknown version still counts as present; knownVersion reports it
  // separately.
  shift.present = true;
  shift.knownVersion = hasKnownVersion(record);
  shift.modeByte = record[4];
  return shift;
}

void decodeEngineRecord(const tiff::TiffEntry& entry, tiff::ByteOrder order,
                        MakerNoteFields& fields) {
  switch (entry.tag) {
    case tiff::kNikonWhiteBalance: readWhiteBalance(entry, order, fields); break;
    case tiff::kNikonBlackLevel: readBlackLevel(entry, order, fields); break;
    case tiff::kNikonCropArea: readCrop(entry, order, fields); break;
    case tiff::kNikonCompressionRecord: readCompressionRecord(entry, order, fields); break;
    case tiff::kNikonBurstRecord: readBurst(entry, order, fields); break;
    case tiff::kNikonNefCompression:
      if (entry.valid) fields.nefCompression = static_cast<int>(tiff::entryUnsigned(entry, order));
      break;
    case tiff::kNikonDecoderParams: readDecoderParams(entry, order, fields); break;
    default: break;
  }
}

}  // namespace zelvatrin::nef_metadata
