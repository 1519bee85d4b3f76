/*
 * Opens a file or a memory buffer as a TIFF source after a size and header check, and reads IFD
 * entries with bounds checks. Values that fit the 4-byte value field are read from it; others come
 * from base plus the stored offset. So the same readers serve the file (base 0) and the Nikon
 * maker note, which has its own base and byte order. Maker-note helpers recognise the header, read
 * its directory and fetch fixed-size records. Failures come back as nullopt, an empty string or a
 * default value.
 */
#include "nef/metadata_reader.h"

#include <algorithm>
#include <cstring>

#include "nef_metadata/nef_limits.h"
#include "tiff/tiff_tags.h"

namespace zelvatrin {
namespace {

using nef_metadata::NefLimits;

tiff::ByteOrder orderOf(bool littleEndian) {
  return littleEndian ? tiff::ByteOrder::Little : tiff::ByteOrder::Big;
}

std::uint16_t u16In(const std::uint8_t* bytes, bool littleEndian) {
  return tiff::loadU16(bytes, orderOf(littleEndian));
}

// Rejects a missing source, a file below the minimum size and a bad header. The accepted source
// owns the byte reader and keeps its byte order and IFD0 offset.
std::optional<TiffSource> checkHeader(std::unique_ptr<tiff::ByteSource> bytes) {
  if (!bytes || bytes->size() < NefLimits::kMinFileSize) return std::nullopt;
  const auto header = tiff::readTiffHeader(*bytes);
  if (!header) return std::nullopt;
  TiffSource source;
  source.bytes = std::move(bytes);
  source.littleEndian = header->order == tiff::ByteOrder::Little;
  source.ifd0Offset = header->firstIfd;
  return source;
}

std::optional<std::uint32_t> readShort(TiffSource& source, std::uint64_t base, bool littleEndian,
                                       const tiff::IfdEntry& entry) {
  // One or two SHORTs fit the value field, and only the first value is ever returned. The 64-bit
  // product keeps a huge count from wrapping into the inline case.
  if (static_cast<std::uint64_t>(entry.count) * 2 <= 4) {
    return u16In(entry.value.data(), littleEndian);
  }
  std::uint8_t bytes[2];
  // Base and offset add in 64 bits, so a large maker-note offset cannot wrap back into the file.
  if (!readBounded(source, base + u32In(entry.value.data(), littleEndian), 2, bytes)) {
    return std::nullopt;
  }
  return u16In(bytes, littleEndian);
}

std::optional<std::uint32_t> readLong(TiffSource& source, std::uint64_t base, bool littleEndian,
                                      const tiff::IfdEntry& entry) {
  // A single LONG fills the value field; any larger count means the field holds an offset.
  if (entry.count == 1) return u32In(entry.value.data(), littleEndian);
  std::uint8_t bytes[4];
  if (!readBounded(source, base + u32In(entry.value.data(), littleEndian), 4, bytes)) {
    return std::nullopt;
  }
  return u32In(bytes, littleEndian);
}

bool isTrailingFiller(char c) { return c == '\0' || c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<TiffSource> openTiffSource(const std::string& utf8Path) {
  return checkHeader(tiff::openFileSource(utf8Path));
}

std::optional<TiffSource> openTiffMemory(std::string_view bytes) {
  const tiff::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return checkHeader(std::make_unique<tiff::MemorySource>(view));
}

std::optional<std::vector<tiff::IfdEntry>> readDirectory(TiffSource& source, std::uint64_t offset,
                                                         bool littleEndian) {
  // The inspection needs the entries only, never the link to a next directory.
  constexpr tiff::DirectoryLimits kLimits{1, NefLimits::kMaxInspectionEntries, false};
  // Any directory fault drops the whole directory; no partial entry list is returned.
  auto read = tiff::readDirectory(*source.bytes, offset, orderOf(littleEndian), kLimits);
  if (read.fault != tiff::DirectoryFault::None) return std::nullopt;
  return std::move(read.entries);
}

std::optional<std::uint32_t> readEntryInteger(TiffSource& source, std::uint64_t base,
                                              bool littleEndian, const tiff::IfdEntry& entry) {
  // A count of zero has no value. RATIONAL, ASCII and other types give nullopt too, so a tag of
  // the wrong type reads as absent.
  if (entry.count == 0) return std::nullopt;
  switch (entry.type) {
    // Bytes are taken from the value field whatever the count: no offset is followed.
    case tiff::kTypeByte:
    case tiff::kTypeUndefined: return entry.value[0];
    case tiff::kTypeShort: return readShort(source, base, littleEndian, entry);
    case tiff::kTypeLong:
    case tiff::kTypeIfd: return readLong(source, base, littleEndian, entry);
    default: return std::nullopt;
  }
}

std::string readEntryAscii(TiffSource& source, std::uint64_t base, bool littleEndian,
                           const tiff::IfdEntry& entry) {
  if (entry.type != tiff::kTypeAscii || entry.count == 0) return {};
  // Long strings are cut to the limit. Up to 4 characters sit inline in the value field.
  const std::uint32_t length = std::min(entry.count, NefLimits::kMaxAsciiBytes);
  std::string text(length, '\0');
  if (entry.count <= 4) {
    std::memcpy(text.data(), entry.value.data(), length);
  } else if (!readBounded(source, base + u32In(entry.value.data(), littleEndian), length,
                          text.data())) {
    return {};
  }
  while (!text.empty() && isTrailingFiller(text.back())) text.pop_back();
  return text;
}

MakerNoteInFile readNikonMakerNoteHeader(TiffSource& source, const tiff::IfdEntry& makerNoteEntry) {
  MakerNoteInFile result;
  const std::uint32_t valueSize = tiff::typeSize(makerNoteEntry.type);
  // An unsigned 32-bit product on purpose: a wrapped size reads as too small.
  if (valueSize == 0 || makerNoteEntry.count * valueSize < nef_metadata::kMakerNoteHeaderBytes) {
    return result;
  }
  const std::uint32_t start = u32In(makerNoteEntry.value.data(), source.littleEndian);
  std::uint8_t bytes[nef_metadata::kMakerNoteHeaderBytes];
  // Offset 0 is rejected, as is a header that runs past the end of the source.
  if (start == 0 || !readBounded(source, start, sizeof bytes, bytes)) return result;
  const nef_metadata::MakerNoteHeader header =
      nef_metadata::recogniseMakerNote(tiff::ByteView(bytes, sizeof bytes));
  result.kind = header.kind;
  if (header.kind != MakerNoteKind::Nikon) return result;
  // Offsets inside the Nikon maker note are relative to this base, not to the file start.
  result.note.base = std::uint64_t{start} + nef_metadata::kEmbeddedTiffOffset;
  result.note.littleEndian = header.order == tiff::ByteOrder::Little;
  result.note.firstIfdOffset = header.firstIfd;
  return result;
}

MakerNoteIfd readMakerNoteIfd(TiffSource& source, const std::vector<tiff::IfdEntry>& exif) {
  MakerNoteIfd found;
  const tiff::IfdEntry* entry = tiff::findEntry(exif, tiff::kMakerNote);
  if (entry == nullptr) return found;
  const MakerNoteInFile header = readNikonMakerNoteHeader(source, *entry);
  found.kind = header.kind;
  if (header.kind != MakerNoteKind::Nikon) return found;
  found.note = header.note;
  auto entries = readDirectory(source, header.note.base + header.note.firstIfdOffset,
                               header.note.littleEndian);
  // A recognised header whose IFD cannot be read is Damaged, which inspection reports as an
  // unrecognised maker note.
  if (!entries) {
    found.kind = MakerNoteKind::Damaged;
    return found;
  }
  found.entries = std::move(*entries);
  return found;
}

RecordRead readMakerNoteRecord(TiffSource& source, const NikonMakerNote& note,
                               const tiff::IfdEntry& entry, std::uint32_t length,
                               std::uint8_t* bytes) {
  // The declared size, computed in 64 bits so it cannot wrap, must cover the record. For example,
  // an UNDEFINED entry of count 15 asked for 16 bytes is Short, while an entry large enough but
  // lying outside the file is Unreadable.
  if (std::uint64_t{tiff::typeSize(entry.type)} * entry.count < length) return RecordRead::Short;
  const std::uint64_t offset = note.base + u32In(entry.value.data(), note.littleEndian);
  return readBounded(source, offset, length, bytes) ? RecordRead::Read : RecordRead::Unreadable;
}

nef_metadata::BurstRecord readBurstRecord(TiffSource& source, const NikonMakerNote& note,
                                          const std::vector<tiff::IfdEntry>& entries) {
  const tiff::IfdEntry* entry = tiff::findEntry(entries, tiff::kNikonBurstRecord);
  std::uint8_t bytes[nef_metadata::kBurstRecordBytes];
  // A missing, short or unreadable entry gives the default record. The bytes are decoded in the
  // maker note's own byte order.
  if (entry == nullptr ||
      readMakerNoteRecord(source, note, *entry, sizeof bytes, bytes) != RecordRead::Read) {
    return {};
  }
  return nef_metadata::decodeBurstRecord(tiff::ByteView(bytes, sizeof bytes),
                                         orderOf(note.littleEndian));
}

}  // namespace zelvatrin
