#include "nef/burst_facts.h"

#include <cstring>
#include <optional>
#include <vector>

#include "tiff/tiff_tags.h"

namespace zelvatrin {
namespace {

constexpr std::size_t kBurstRecordBytes = 16;

std::optional<std::vector<tiff::IfdEntry>> readExif(TiffSource& source) {
  const auto ifd0 = readDirectory(source, source.ifd0Offset, source.littleEndian);
  if (!ifd0) return std::nullopt;
  const tiff::IfdEntry* link = tiff::findEntry(*ifd0, tiff::kExifIfd);
  if (link == nullptr) return std::nullopt;
  const auto offset = readEntryInteger(source, 0, source.littleEndian, *link);
  if (!offset || *offset == 0) return std::nullopt;
  return readDirectory(source, *offset, source.littleEndian);
}

// A RATIONAL as "numerator/denominator", an integer as its decimal text; "-" when unreadable.
std::string settingText(TiffSource& source, const tiff::IfdEntry* entry) {
  if (entry == nullptr) return "-";
  if (entry->type == tiff::kTypeRational && entry->count >= 1) {
    std::uint8_t bytes[8];
    const std::uint64_t offset = u32In(entry->value.data(), source.littleEndian);
    if (!readBounded(source, offset, sizeof bytes, bytes)) return "-";
    return std::to_string(u32In(bytes, source.littleEndian)) + "/" +
           std::to_string(u32In(bytes + 4, source.littleEndian));
  }
  const auto value = readEntryInteger(source, 0, source.littleEndian, *entry);
  return value ? std::to_string(*value) : "-";
}

std::string captureSettings(TiffSource& source, const std::vector<tiff::IfdEntry>& exif) {
  const tiff::IfdEntry* time = tiff::findEntry(exif, tiff::kExposureTime);
  const tiff::IfdEntry* aperture = tiff::findEntry(exif, tiff::kFNumber);
  const tiff::IfdEntry* iso = tiff::findEntry(exif, tiff::kIso);
  const tiff::IfdEntry* focal = tiff::findEntry(exif, tiff::kFocalLength);
  if (time == nullptr && aperture == nullptr && iso == nullptr && focal == nullptr) return {};
  return "t " + settingText(source, time) + ", f " + settingText(source, aperture) + ", ISO " +
         settingText(source, iso) + ", " + settingText(source, focal) + " mm";
}

// The maker note's own burst record; a damaged maker note simply has none.
BurstRecordFields burstRecord(TiffSource& source, const std::vector<tiff::IfdEntry>& exif) {
  const tiff::IfdEntry* makerNote = tiff::findEntry(exif, tiff::kMakerNote);
  if (makerNote == nullptr) return {};
  const MakerNoteHeader header = readNikonMakerNoteHeader(source, *makerNote);
  if (header.kind != MakerNoteKind::Nikon) return {};
  const NikonMakerNote& note = header.note;
  const auto entries = readDirectory(source, note.base + note.firstIfdOffset, note.littleEndian);
  if (!entries) return {};
  const tiff::IfdEntry* entry = tiff::findEntry(*entries, tiff::kNikonBurstRecord);
  if (entry == nullptr ||
      std::uint64_t{tiff::typeSize(entry->type)} * entry->count < kBurstRecordBytes) {
    return {};
  }
  std::uint8_t record[kBurstRecordBytes];
  const std::uint64_t offset = note.base + u32In(entry->value.data(), note.littleEndian);
  if (!readBounded(source, offset, sizeof record, record)) return {};
  return decodeBurstRecord(record, note.littleEndian);
}

BurstFrameFacts inspect(std::optional<TiffSource> source) {
  BurstFrameFacts facts;
  if (!source) return facts;
  facts.frame = inspectTiffSource(*source);
  if (const auto exif = readExif(*source)) {
    facts.captureSettings = captureSettings(*source, *exif);
    facts.burst = burstRecord(*source, *exif);
  }
  facts.bytesRead = source->bytes->bytesRead();
  return facts;
}

}  // namespace

BurstRecordFields decodeBurstRecord(const std::uint8_t* record, bool littleEndian) {
  BurstRecordFields fields;
  if (std::memcmp(record, "0100", 4) != 0) return fields;
  fields.present = true;
  const std::uint32_t start = u32In(record + 4, littleEndian);
  fields.start = start;
  fields.burstFlag = start != 0;
  fields.slot = ((start & 0x20000000u) >> 29) + 1;
  fields.folder = (start & 0x1FF80000u) >> 19;
  fields.firstNumber = (start & 0x0007FFE0u) >> 5;
  fields.imageType = start & 0x1Fu;
  fields.shotNumber = u32In(record + 8, littleEndian);
  fields.pixelShift = u32In(record + 12, littleEndian) == 1;
  return fields;
}

BurstFrameFacts inspectBurstFrame(const std::string& utf8Path) {
  return inspect(openTiffSource(utf8Path));
}

BurstFrameFacts inspectBurstBytes(std::string_view bytes) {
  return inspect(openTiffMemory(bytes));
}

}  // namespace zelvatrin
