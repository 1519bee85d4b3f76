/*
 * Gathers what one frame says about its burst: the classification from inspectTiffSource, the
 * maker note's burst record and one text of four capture settings. inspect classifies first, then
 * reads IFD0 and the EXIF directory again on its own and passes that directory to both the
 * settings and the burst-record readers. The byte count is taken last, so it covers every read. A
 * source that failed to open gives default facts: status Unreadable, no record, empty settings and
 * zero bytes.
 */
#include "nef/burst_facts.h"

#include <optional>
#include <vector>

#include "tiff/tiff_tags.h"

namespace zelvatrin {
namespace {

// Any break in the chain gives nullopt: an unreadable IFD0, no EXIF link, a zero offset or an
// unreadable EXIF directory. The settings and burst record then keep their defaults.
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
  // A RATIONAL is 8 bytes, more than the 4-byte value field holds, so the field is read as a file
  // offset. The fraction is printed unreduced, for example 8/1.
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
  // Only a frame with none of the four tags gets the empty text. A partial set prints "-" in each
  // missing place.
  if (time == nullptr && aperture == nullptr && iso == nullptr && focal == nullptr) return {};
  return "t " + settingText(source, time) + ", f " + settingText(source, aperture) + ", ISO " +
         settingText(source, iso) + ", " + settingText(source, focal) + " mm";
}

// The maker note's own burst record; a damaged maker note simply has none.
nef_metadata::BurstRecord burstRecord(TiffSource& source, const std::vector<tiff::IfdEntry>& exif) {
  const MakerNoteIfd makerNote = readMakerNoteIfd(source, exif);
  if (makerNote.kind != MakerNoteKind::Nikon) return {};
  return readBurstRecord(source, makerNote.note, makerNote.entries);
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

BurstFrameFacts inspectBurstFrame(const std::string& utf8Path) {
  return inspect(openTiffSource(utf8Path));
}

BurstFrameFacts inspectBurstBytes(std::string_view bytes) { return inspect(openTiffMemory(bytes)); }

}  // namespace zelvatrin
