/*
 * Reads classic TIFF structures from either an open file or bytes in memory, with every access
 * bounded by the source size. openTiffSource and openTiffMemory fill a TiffSource and pass it
 * through checkHeader, which fixes the byte order and the IFD0 offset. readDirectory then decodes
 * a directory's 12-byte entries. readEntryInteger and readEntryAscii take a value from the entry's
 * value field or from the offset that field holds, counted from `base`. Every read goes through
 * readBounded, which also counts bytesRead; readNikonMakerNoteHeader follows a maker-note entry to
 * its header and classifies it.
 */
#include "nef/tiff_reader.h"

#include <algorithm>
#include <cstring>

#include "nef/tiff_tags.h"

namespace zelvatrin {
namespace {

// Tag 2 bytes, type 2, count 4, value or offset 4.
constexpr std::size_t kEntryBytes = 12;

// The two byte-order marks are the only accepted header starts: "II" or "MM".
std::optional<bool> byteOrderMark(std::uint8_t first, std::uint8_t second) {
  if (first != second) return std::nullopt;
  if (first == 'I') return true;
  if (first == 'M') return false;
  return std::nullopt;
}

std::optional<TiffSource> checkHeader(TiffSource source) {
  if (source.size < TiffLimits::kMinFileSize) return std::nullopt;
  std::uint8_t header[8];
  if (!readBounded(source, 0, sizeof header, header)) return std::nullopt;
  const auto littleEndian = byteOrderMark(header[0], header[1]);
  if (!littleEndian) return std::nullopt;
  // Magic 42 only: BigTIFF (43) uses a different directory layout.
  if (u16In(header + 2, *littleEndian) != 42) return std::nullopt;
  source.littleEndian = *littleEndian;
  source.ifd0Offset = u32In(header + 4, *littleEndian);
  return source;
}

IfdEntry decodeEntry(const std::uint8_t* bytes, bool littleEndian) {
  IfdEntry entry;
  entry.tag = u16In(bytes, littleEndian);
  entry.type = u16In(bytes + 2, littleEndian);
  entry.count = u32In(bytes + 4, littleEndian);
  // The value field is kept raw, in file order. Whether it holds the value itself or an offset
  // depends on the type and count, which the readers decide.
  std::memcpy(entry.value.data(), bytes + 8, entry.value.size());
  return entry;
}

std::optional<std::uint32_t> readShort(TiffSource& source, std::uint64_t base,
                                       bool littleEndian, const IfdEntry& entry) {
  // Widened to 64 bits so that a huge count cannot wrap: in 32 bits, 0x80000000 times 2 is 0 and
  // would wrongly take the inline path. Up to two shorts fit inline, and only the first element is
  // returned either way.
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
                                      bool littleEndian, const IfdEntry& entry) {
  // Only one long fits in the value field. With more, the field is an offset and only the first
  // element is read.
  if (entry.count == 1) return u32In(entry.value.data(), littleEndian);
  std::uint8_t bytes[4];
  if (!readBounded(source, base + u32In(entry.value.data(), littleEndian), 4, bytes)) {
    return std::nullopt;
  }
  return u32In(bytes, littleEndian);
}

bool isTrailingFiller(char c) { return c == '\0' || c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

std::uint16_t u16In(const std::uint8_t* bytes, bool littleEndian) {
  const unsigned first = littleEndian ? bytes[0] : bytes[1];
  const unsigned second = littleEndian ? bytes[1] : bytes[0];
  // For example, bytes 2A 00 give 42 little-endian and 0x2A00 big-endian.
  return static_cast<std::uint16_t>(first | (second << 8));
}

std::uint32_t u32In(const std::uint8_t* bytes, bool littleEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Builds from the most significant byte down, so little-endian reads bytes 3, 2, 1, 0; for
    // example, 08 00 00 00 gives 8.
    const std::uint8_t byte = littleEndian ? bytes[3 - i] : bytes[i];
    value = (value << 8) | byte;
  }
  return value;
}

std::uint32_t tiffTypeSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

bool readBounded(TiffSource& source, std::uint64_t offset, std::size_t length, void* buffer) {
  // Written so that neither comparison can overflow: size is at least 0 here.
  const auto size = static_cast<std::uint64_t>(source.size < 0 ? 0 : source.size);
  // For example, size 100, offset 98 and length 4 fail, since 4 > 100 - 98.
  if (offset > size || length > size - offset) return false;
  if (source.file) {
    if (!binaryFileReadAt(source.file.get(), static_cast<std::int64_t>(offset), buffer, length)) {
      return false;
    }
  } else {
    // A memory view shorter than the declared size is refused rather than read past.
    if (source.memory.size() < size) return false;
    std::memcpy(buffer, source.memory.data() + offset, length);
  }
  source.bytesRead += length;
  return true;
}

std::optional<TiffSource> openTiffSource(const std::string& utf8Path) {
  TiffSource source;
  source.file = openBinaryFile(utf8Path);
  if (!source.file) return std::nullopt;
  source.size = binaryFileSize(source.file.get());
  return checkHeader(std::move(source));
}

std::optional<TiffSource> openTiffMemory(std::string_view bytes) {
  TiffSource source;
  source.memory = bytes;
  source.size = static_cast<std::int64_t>(bytes.size());
  return checkHeader(std::move(source));
}

const IfdEntry* findEntry(const std::vector<IfdEntry>& entries, std::uint16_t tag) {
  for (const auto& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

std::optional<std::vector<IfdEntry>> readDirectory(TiffSource& source, std::uint64_t offset,
                                                   bool littleEndian) {
  std::uint8_t countBytes[2];
  if (!readBounded(source, offset, sizeof countBytes, countBytes)) return std::nullopt;
  const std::uint32_t count = u16In(countBytes, littleEndian);
  // Zero entries and counts above the cap are refused. The count is at most 65535, so count * 12
  // cannot overflow.
  if (count < 1 || count > TiffLimits::kMaxDirectoryEntries) return std::nullopt;
  std::vector<std::uint8_t> raw(count * kEntryBytes);
  if (!readBounded(source, offset + 2, raw.size(), raw.data())) return std::nullopt;
  std::vector<IfdEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back(decodeEntry(raw.data() + i * kEntryBytes, littleEndian));
  }
  return entries;
}

std::optional<std::uint32_t> readEntryInteger(TiffSource& source, std::uint64_t base,
                                              bool littleEndian, const IfdEntry& entry) {
  // A zero count has no value to read. Other types, rationals and text included, give nullopt.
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
                           const IfdEntry& entry) {
  if (entry.type != tiff::kTypeAscii || entry.count == 0) return {};
  // Values longer than the cap are cut rather than allocated whole. Inline text (a count up to 4)
  // is copied straight from the value field.
  const std::uint32_t length = std::min(entry.count, TiffLimits::kMaxAsciiBytes);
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

MakerNoteHeader readNikonMakerNoteHeader(TiffSource& source, const IfdEntry& makerNoteEntry) {
  MakerNoteHeader result;
  const std::uint32_t typeSize = tiffTypeSize(makerNoteEntry.type);
  // An unsigned 32-bit product on purpose: a wrapped size reads as too small.
  if (typeSize == 0 || makerNoteEntry.count * typeSize < TiffLimits::kMakerNoteHeaderBytes) {
    return result;
  }
  // The value field is taken as the note's absolute file offset; `base` does not apply to it.
  const std::uint32_t start = u32In(makerNoteEntry.value.data(), source.littleEndian);
  std::uint8_t header[TiffLimits::kMakerNoteHeaderBytes];
  if (start == 0 || !readBounded(source, start, sizeof header, header)) return result;
  if (std::memcmp(header, "Nikon\0", 6) != 0) return result;
  // From here on the signature has matched, so any later failure reports Damaged, not a note of
  // another kind.
  result.kind = MakerNoteKind::Damaged;
  const auto littleEndian = byteOrderMark(header[10], header[11]);
  if (!littleEndian || u16In(header + 12, *littleEndian) != 42) return result;
  result.kind = MakerNoteKind::Nikon;
  // Offsets inside the note count from its embedded header at start + 10. The sum is widened so it
  // cannot wrap.
  result.note.base = std::uint64_t{start} + 10;
  result.note.littleEndian = *littleEndian;
  result.note.firstIfdOffset = u32In(header + 14, *littleEndian);
  return result;
}

}  // namespace zelvatrin
