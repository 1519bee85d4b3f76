#include "nef/metadata_reader.h"

#include <algorithm>
#include <cstring>

#include "tiff/tiff_tags.h"

namespace zelvatrin {
namespace {

tiff::ByteOrder orderOf(bool littleEndian) {
  return littleEndian ? tiff::ByteOrder::Little : tiff::ByteOrder::Big;
}

std::uint16_t u16In(const std::uint8_t* bytes, bool littleEndian) {
  return tiff::loadU16(bytes, orderOf(littleEndian));
}

std::optional<TiffSource> checkHeader(std::unique_ptr<tiff::ByteSource> bytes) {
  if (!bytes || bytes->size() < InspectionLimits::kMinFileSize) return std::nullopt;
  const auto header = tiff::readTiffHeader(*bytes);
  if (!header) return std::nullopt;
  TiffSource source;
  source.bytes = std::move(bytes);
  source.littleEndian = header->order == tiff::ByteOrder::Little;
  source.ifd0Offset = header->firstIfd;
  return source;
}

std::optional<std::uint32_t> readShort(TiffSource& source, std::uint64_t base,
                                       bool littleEndian, const tiff::IfdEntry& entry) {
  if (static_cast<std::uint64_t>(entry.count) * 2 <= 4) {
    return u16In(entry.value.data(), littleEndian);
  }
  std::uint8_t bytes[2];
  if (!readBounded(source, base + u32In(entry.value.data(), littleEndian), 2, bytes)) {
    return std::nullopt;
  }
  return u16In(bytes, littleEndian);
}

std::optional<std::uint32_t> readLong(TiffSource& source, std::uint64_t base,
                                      bool littleEndian, const tiff::IfdEntry& entry) {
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

std::optional<std::vector<tiff::IfdEntry>> readDirectory(TiffSource& source,
                                                         std::uint64_t offset, bool littleEndian) {
  // The inspection needs the entries only, never the link to a next directory.
  constexpr tiff::DirectoryLimits kLimits{1, InspectionLimits::kMaxDirectoryEntries, false};
  auto read = tiff::readDirectory(*source.bytes, offset, orderOf(littleEndian), kLimits);
  if (read.fault != tiff::DirectoryFault::None) return std::nullopt;
  return std::move(read.entries);
}

std::optional<std::uint32_t> readEntryInteger(TiffSource& source, std::uint64_t base,
                                              bool littleEndian, const tiff::IfdEntry& entry) {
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
  const std::uint32_t length = std::min(entry.count, InspectionLimits::kMaxAsciiBytes);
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

MakerNoteHeader readNikonMakerNoteHeader(TiffSource& source,
                                         const tiff::IfdEntry& makerNoteEntry) {
  MakerNoteHeader result;
  const std::uint32_t valueSize = tiff::typeSize(makerNoteEntry.type);
  // An unsigned 32-bit product on purpose: a wrapped size reads as too small.
  if (valueSize == 0 ||
      makerNoteEntry.count * valueSize < InspectionLimits::kMakerNoteHeaderBytes) {
    return result;
  }
  const std::uint32_t start = u32In(makerNoteEntry.value.data(), source.littleEndian);
  std::uint8_t header[InspectionLimits::kMakerNoteHeaderBytes];
  if (start == 0 || !readBounded(source, start, sizeof header, header)) return result;
  if (std::memcmp(header, "Nikon\0", 6) != 0) return result;
  result.kind = MakerNoteKind::Damaged;
  const auto embedded = tiff::parseTiffHeader(header + 10);
  if (!embedded) return result;
  result.kind = MakerNoteKind::Nikon;
  result.note.base = std::uint64_t{start} + 10;
  result.note.littleEndian = embedded->order == tiff::ByteOrder::Little;
  result.note.firstIfdOffset = embedded->firstIfd;
  return result;
}

}  // namespace zelvatrin
