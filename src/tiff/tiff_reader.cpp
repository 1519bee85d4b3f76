/*
 * Reads classic TIFF headers and directories and locates each entry's value bytes. readDirectory
 * reads one directory's count and entries from a ByteSource and names the fault it finds.
 * TiffReader::readIfd builds on it: it refuses directories beyond a count limit or overlapping a
 * range already read, and records how far into the data any directory or value reached. The entry
 * helpers decode unsigned numbers, rationals and text, and return a fallback for an invalid or
 * mistyped entry.
 */
#include "tiff/tiff_reader.h"

#include <cstdint>
#include <cstdio>

namespace zelvatrin::tiff {
namespace {

constexpr std::uint64_t kEntryBytes = 12;

IfdEntry decodeEntry(const std::uint8_t* bytes, ByteOrder order, std::uint64_t entryOffset) {
  IfdEntry entry;
  entry.tag = loadU16(bytes, order);
  entry.type = loadU16(bytes + 2, order);
  entry.count = loadU32(bytes + 4, order);
  // The value field is copied raw; locate later decides whether it holds the value itself or an
  // offset to it.
  for (std::size_t i = 0; i < entry.value.size(); ++i) entry.value[i] = bytes[8 + i];
  entry.entryOffset = entryOffset;
  return entry;
}

std::uint64_t endOf(std::uint64_t offset, std::uint64_t n) {
  // Saturates at UINT64_MAX instead of wrapping, so a huge offset still compares as past the end.
  return n <= UINT64_MAX - offset ? offset + n : UINT64_MAX;
}

}  // namespace

std::optional<TiffHeader> parseTiffHeader(const std::uint8_t* eightBytes) {
  TiffHeader header;
  // The two order bytes must match as "II" or "MM"; anything else is not TIFF.
  if (eightBytes[0] != eightBytes[1]) return std::nullopt;
  if (eightBytes[0] == 'I') {
    header.order = ByteOrder::Little;
  } else if (eightBytes[0] == 'M') {
    header.order = ByteOrder::Big;
  } else {
    return std::nullopt;
  }
  // Magic 42 only: BigTIFF (43) uses a different directory layout.
  if (loadU16(eightBytes + 2, header.order) != 42) return std::nullopt;
  header.firstIfd = loadU32(eightBytes + 4, header.order);
  return header;
}

std::optional<TiffHeader> readTiffHeader(ByteSource& source) {
  std::uint8_t bytes[8];
  if (!source.read(0, sizeof bytes, bytes)) return std::nullopt;
  return parseTiffHeader(bytes);
}

DirectoryRead readDirectory(ByteSource& source, std::uint64_t offset, ByteOrder order,
                            const DirectoryLimits& limits) {
  DirectoryRead result;
  // wantedEnd first covers only the 2-byte count, so a directory whose count lies outside still
  // reports how far it reached.
  result.wantedEnd = endOf(offset, 2);
  std::uint8_t countBytes[2];
  if (!source.read(offset, sizeof countBytes, countBytes)) {
    result.fault = DirectoryFault::Outside;
    return result;
  }
  result.entryCount = loadU16(countBytes, order);
  if (result.entryCount < limits.minEntries || result.entryCount > limits.maxEntries) {
    result.fault = DirectoryFault::EntryCount;
    return result;
  }
  const std::uint64_t tail = limits.readsNextOffset ? 4 : 0;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(kEntryBytes * result.entryCount + tail));
  // offset + 2 cannot overflow here, because the count read has already shown that those bytes lie
  // inside the source.
  result.wantedEnd = endOf(offset + 2, raw.size());
  if (!source.read(offset + 2, raw.size(), raw.data())) {
    result.fault = DirectoryFault::Truncated;
    return result;
  }
  result.entries.reserve(result.entryCount);
  for (std::uint64_t i = 0; i < result.entryCount; ++i) {
    result.entries.push_back(
        decodeEntry(raw.data() + i * kEntryBytes, order, offset + 2 + i * kEntryBytes));
  }
  // When the link is not read, nextOffset keeps the value DirectoryRead starts with.
  if (tail != 0) result.nextOffset = loadU32(raw.data() + raw.size() - 4, order);
  return result;
}

const IfdEntry* findEntry(const std::vector<IfdEntry>& entries, std::uint16_t tag) {
  for (const auto& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
  for (const TiffEntry& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

bool TiffReader::claimRange(std::uint64_t begin, std::uint64_t end) {
  for (const auto& [b, e] : visited_) {
    // Half-open ranges overlap when each begins before the other ends, so touching ranges such as
    // [8,38) and [38,50) are both accepted.
    if (begin < e && b < end) return false;
  }
  visited_.emplace_back(begin, end);
  return true;
}

void TiffReader::want(std::uint64_t end, bool inside) {
  // wantedEnd_ only grows, so it ends as the furthest byte any directory or value needed.
  if (end > wantedEnd_) wantedEnd_ = end;
  if (!inside) reachedPastEnd_ = true;
}

TiffEntry TiffReader::locate(const IfdEntry& raw) {
  TiffEntry entry;
  entry.tag = raw.tag;
  entry.type = raw.type;
  entry.count = raw.count;
  entry.entryOffset = raw.entryOffset;
  const std::uint64_t size = std::uint64_t{typeSize(entry.type)} * entry.count;
  // An entry of unknown type has no size, so it is returned before any value is located or any
  // range is wanted.
  if (typeSize(entry.type) == 0) return entry;
  // Values of up to four bytes sit in the entry itself; larger ones behind an offset.
  const std::uint64_t at = size <= 4 ? raw.entryOffset + 8 : loadU32(raw.value.data(), order_);
  const bool inside = data_.contains(at, size);
  // A value outside the data still raises wantedEnd_ and marks the reader as having reached past
  // the end.
  want(endOf(at, size), inside);
  if (!inside) return entry;
  entry.value = data_.sub(at, size);
  entry.valid = true;
  return entry;
}

bool TiffReader::readIfd(std::uint32_t offset, TiffIfd& ifd, std::string& error) {
  const std::string where = "directory at byte " + std::to_string(offset);
  // visited_ gains one range per accepted directory, so its size counts the directories read.
  if (static_cast<int>(visited_.size()) >= limits_.maxDirectories) {
    error = where + ": more directories than a NEF holds";
    return false;
  }
  DirectoryRead read = readDirectory(source_, offset, order_, limits_.directory);
  const bool pastEnd =
      read.fault == DirectoryFault::Outside || read.fault == DirectoryFault::Truncated;
  // Only Outside and Truncated mean the data ran short; a bad entry count lies inside it.
  want(read.wantedEnd, !pastEnd);
  switch (read.fault) {
    case DirectoryFault::Outside: error = where + ": outside the data"; return false;
    case DirectoryFault::EntryCount:
      error = where + ": " + std::to_string(read.entryCount) + " entries";
      return false;
    case DirectoryFault::Truncated: error = where + ": truncated"; return false;
    case DirectoryFault::None: break;
  }
  if (!claimRange(offset, read.wantedEnd)) {
    error = where + ": overlaps a directory already read (loop or damage)";
    return false;
  }
  ifd.offset = offset;
  // ifd is changed only after the directory is accepted, so on any failure it keeps its previous
  // contents.
  ifd.entries.clear();
  ifd.entries.reserve(read.entries.size());
  for (const IfdEntry& raw : read.entries) ifd.entries.push_back(locate(raw));
  ifd.nextOffset = read.nextOffset;
  return true;
}

std::uint32_t entryUnsigned(const TiffEntry& entry, ByteOrder order, std::uint32_t index) {
  if (!entry.valid || index >= entry.count) return 0;
  switch (entry.type) {
    case kTypeByte:
    // index < count, and the located range of count × type size, keep every element access inside
    // the value.
    case kTypeUndefined: return entry.value[index];
    case kTypeShort: return entry.value.u16(2ull * index, order);
    case kTypeLong:
    case kTypeIfd: return entry.value.u32(4ull * index, order);
    default: return 0;
  }
}

double entryRational(const TiffEntry& entry, ByteOrder order, std::uint32_t index,
                     double fallback) {
  const bool isSigned = entry.type == kTypeSignedRational;
  if (!entry.valid || (entry.type != kTypeRational && !isSigned) || index >= entry.count) {
    return fallback;
  }
  const std::uint32_t num = entry.value.u32(8ull * index, order);
  const std::uint32_t den = entry.value.u32(8ull * index + 4, order);
  if (den == 0) return fallback;
  if (isSigned) {
    // Both halves are taken as signed, so 0xFFFFFFFD over 250 gives -3/250.
    return static_cast<double>(static_cast<std::int32_t>(num)) /
           static_cast<double>(static_cast<std::int32_t>(den));
  }
  return static_cast<double>(num) / static_cast<double>(den);
}

std::string entryText(const TiffEntry& entry) {
  if (!entry.valid || entry.type != kTypeAscii) return {};
  std::string text(reinterpret_cast<const char*>(entry.value.data()), entry.value.size());
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string hexTag(std::uint16_t tag) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(tag));
  return buffer;
}

}  // namespace zelvatrin::tiff
