/*
 * Reads TIFF directories with every offset checked against the data. readTiffHeader yields the
 * byte order and first directory offset; a TiffReader then bounds-checks each directory through
 * fits, which also records how far the parse wanted to read, and claims it in a visited list so
 * loops and overlaps fail. The entry helpers read typed values from checked entries, falling back
 * to 0, a default or empty text.
 */
#include "openengine/raw/tiff_ifd.h"

#include <cstdint>
#include <cstdio>

namespace zelvatrin::openengine {

// Linear scan; with duplicate tags the first in file order wins.
const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
  for (const TiffEntry& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

std::uint32_t tiffTypeSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                   // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: return 8;         // RATIONAL SRATIONAL DOUBLE
    default: return 0;
  }
}

bool readTiffHeader(ByteView data, ByteOrder& order, std::uint32_t& firstIfd) {
  // Needs the two order bytes, the 42 and the four-byte offset.
  if (!data.contains(0, 8)) return false;
  if (data[0] == 'I' && data[1] == 'I') {
    order = ByteOrder::Little;
  } else if (data[0] == 'M' && data[1] == 'M') {
    order = ByteOrder::Big;
  } else {
    return false;
  }
  if (data.u16(2, order) != 42) return false;
  firstIfd = data.u32(4, order);
  return true;
}

// Ranges are half-open: [100,150) and [150,200) may both be claimed, [100,150) and [149,160) may
// not.
bool TiffReader::claimRange(std::uint64_t begin, std::uint64_t end) {
  for (const auto& [b, e] : visited_) {
    if (begin < e && b < end) return false;
  }
  visited_.emplace_back(begin, end);
  return true;
}

bool TiffReader::fits(std::uint64_t offset, std::uint64_t n) {
  // Saturates instead of wrapping, so a huge offset still counts as past the end and raises
  // wantedEnd.
  const std::uint64_t end = n <= UINT64_MAX - offset ? offset + n : UINT64_MAX;
  if (end > wantedEnd_) wantedEnd_ = end;
  if (data_.contains(offset, n)) return true;
  reachedPastEnd_ = true;
  return false;
}

TiffEntry TiffReader::readEntry(std::uint64_t entryOffset) {
  TiffEntry entry;
  entry.entryOffset = entryOffset;
  // Reads the 12 entry bytes unchecked; readIfd has already checked that the whole directory fits.
  entry.tag = data_.u16(entryOffset, order_);
  entry.type = data_.u16(entryOffset + 2, order_);
  entry.count = data_.u32(entryOffset + 4, order_);
  // A type size of at most 8 times a 32-bit count fits in 64 bits.
  const std::uint64_t size = std::uint64_t{tiffTypeSize(entry.type)} * entry.count;
  if (tiffTypeSize(entry.type) == 0) return entry;
  // Values of up to four bytes sit in the entry itself; larger ones behind an offset.
  const std::uint64_t at = size <= 4 ? entryOffset + 8 : data_.u32(entryOffset + 8, order_);
  // A value outside the data leaves the entry invalid, though fits has still counted it toward
  // wantedEnd.
  if (!fits(at, size)) return entry;
  entry.value = data_.sub(at, size);
  entry.valid = true;
  return entry;
}

bool TiffReader::readIfd(std::uint32_t offset, TiffIfd& ifd, std::string& error) {
  const std::string where = "directory at byte " + std::to_string(offset);
  // visited_ gains one range per directory read, so its size counts this reader's directories.
  if (static_cast<int>(visited_.size()) >= TiffLimits::kMaxIfds) {
    error = where + ": more directories than a NEF holds";
    return false;
  }
  if (!fits(offset, 2)) {
    error = where + ": outside the data";
    return false;
  }
  const std::uint32_t count = data_.u16(offset, order_);
  if (count > TiffLimits::kMaxEntries) {
    error = where + ": " + std::to_string(count) + " entries";
    return false;
  }
  // The entry count, 12 bytes per entry and the next offset: 10 entries span 126 bytes.
  const std::uint64_t end = std::uint64_t{offset} + 2 + 12ull * count + 4;
  if (!fits(offset, end - offset)) {
    error = where + ": truncated";
    return false;
  }
  // Claimed only after the size check, so a truncated directory is never recorded; on any failure
  // `ifd` is left as it was.
  if (!claimRange(offset, end)) {
    error = where + ": overlaps a directory already read (loop or damage)";
    return false;
  }
  ifd.offset = offset;
  ifd.entries.clear();
  ifd.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ifd.entries.push_back(readEntry(std::uint64_t{offset} + 2 + 12ull * i));
  }
  ifd.nextOffset = data_.u32(end - 4, order_);
  return true;
}

std::uint32_t entryUnsigned(const TiffEntry& entry, ByteOrder order, std::uint32_t index) {
  if (!entry.valid || index >= entry.count) return 0;
  switch (entry.type) {
    case 1: case 7: return entry.value[index];
    case 3: return entry.value.u16(2ull * index, order);
    case 4: case 13: return entry.value.u32(4ull * index, order);
    default: return 0;
  }
}

double entryRational(const TiffEntry& entry, ByteOrder order, std::uint32_t index,
                     double fallback) {
  if (!entry.valid || (entry.type != 5 && entry.type != 10) || index >= entry.count) {
    return fallback;
  }
  const std::uint32_t num = entry.value.u32(8ull * index, order);
  const std::uint32_t den = entry.value.u32(8ull * index + 4, order);
  if (den == 0) return fallback;
  // Type 10 reads both halves as signed: 0xFFFFFFFF over 2 gives -0.5.
  if (entry.type == 10) {
    return static_cast<double>(static_cast<std::int32_t>(num)) /
           static_cast<double>(static_cast<std::int32_t>(den));
  }
  return static_cast<double>(num) / static_cast<double>(den);
}

std::string entryText(const TiffEntry& entry) {
  if (!entry.valid || entry.type != 2) return {};
  std::string text(reinterpret_cast<const char*>(entry.value.data()), entry.value.size());
  // Text stops at the first NUL, so anything after it is dropped.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string hexTag(std::uint16_t tag) {
  // Eight bytes fit "0x", four hex digits and the NUL for any 16-bit tag.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(tag));
  return buffer;
}

}  // namespace zelvatrin::openengine
