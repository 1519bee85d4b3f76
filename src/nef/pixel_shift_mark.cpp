#include "nef/pixel_shift_mark.h"

#include <cstring>

#include "tiff/tiff_tags.h"

namespace zelvatrin {
namespace {

constexpr std::size_t kPixelShiftRecordBytes = 28;
constexpr std::size_t kBurstRecordBytes = 16;
constexpr char kRecordVersion[4] = {'0', '1', '0', '0'};

std::uint64_t declaredBytes(const tiff::IfdEntry& entry) {
  return std::uint64_t{tiff::typeSize(entry.type)} * entry.count;
}

// Both records are read from base + offset, never from the value field itself:
// at 16 and 28 bytes neither fits there.
bool readRecord(TiffSource& source, const NikonMakerNote& note, const tiff::IfdEntry& entry,
                std::size_t length, std::uint8_t* bytes) {
  const std::uint64_t offset = note.base + u32In(entry.value.data(), note.littleEndian);
  return readBounded(source, offset, length, bytes);
}

// Real Nikon ZR frames carry 0 in byte 4 of the 0x005E record, because that byte
// holds the diffraction-compensation setting there, while the camera marks the
// frame as part of a pixel-shift burst in its burst record 0x0056 (version "0100",
// a 32-bit flag at bytes 12-15 equal to 1). A frame counts as pixel shift when
// either record says so; a missing, short or unreadable burst record says nothing.
bool burstRecordMarksPixelShift(TiffSource& source, const NikonMakerNote& note,
                                const std::vector<tiff::IfdEntry>& entries) {
  const tiff::IfdEntry* entry = tiff::findEntry(entries, tiff::kNikonBurstRecord);
  if (entry == nullptr || declaredBytes(*entry) < kBurstRecordBytes) return false;
  std::uint8_t record[kBurstRecordBytes];
  if (!readRecord(source, note, *entry, sizeof record, record)) return false;
  if (std::memcmp(record, kRecordVersion, sizeof kRecordVersion) != 0) return false;
  return u32In(record + 12, note.littleEndian) == 1;
}

}  // namespace

PixelShiftMark readPixelShiftMark(TiffSource& source, const NikonMakerNote& note,
                                  const std::vector<tiff::IfdEntry>& entries,
                                  std::uint8_t& pixelShiftByte) {
  const auto notUnlessBurst = [&] {
    return burstRecordMarksPixelShift(source, note, entries) ? PixelShiftMark::PixelShift
                                                             : PixelShiftMark::NotPixelShift;
  };
  const tiff::IfdEntry* entry = tiff::findEntry(entries, tiff::kNikonPixelShiftRecord);
  if (entry == nullptr) return notUnlessBurst();
  if (declaredBytes(*entry) < kPixelShiftRecordBytes) return PixelShiftMark::NotPixelShift;
  std::uint8_t record[kPixelShiftRecordBytes];
  if (!readRecord(source, note, *entry, sizeof record, record)) {
    return PixelShiftMark::Unrecognised;
  }
  if (std::memcmp(record, kRecordVersion, sizeof kRecordVersion) != 0) {
    // A version we do not know that still claims pixel shift cannot be trusted either way.
    return record[4] != 0 ? PixelShiftMark::Unrecognised : notUnlessBurst();
  }
  pixelShiftByte = record[4];
  return pixelShiftByte != 0 ? PixelShiftMark::PixelShift : notUnlessBurst();
}

}  // namespace zelvatrin
