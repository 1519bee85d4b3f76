/*
 * Serializes TIFF directory entries as little-endian bytes. Each add call encodes its values into
 * an entry's byte buffer, along with a TIFF type code and a count, and setLong can patch a LONG
 * value afterwards. writeAt lays the entries out sorted by tag: values of four bytes or fewer go
 * in the entry itself, and longer ones go in a data area right after the directory, each padded to
 * an even length. byteSize computes the same layout, so a caller can place the directory before
 * writing it.
 */
#include "tools/burst_generator/tiff_builder.h"

#include <algorithm>

namespace zelvatrin::burstgen {

// Low byte first, so 0x0102 is written as 02 01.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void TiffDirectory::addShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
  Entry entry{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
  for (std::uint16_t v : values) putU16(entry.bytes, v);
  entries_.push_back(std::move(entry));
}

void TiffDirectory::addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  Entry entry{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
  for (std::uint32_t v : values) putU32(entry.bytes, v);
  entries_.push_back(std::move(entry));
}

void TiffDirectory::addRationals(std::uint16_t tag, const std::vector<std::uint32_t>& pairs) {
  // The count is the number of rationals, half the number of values, since each rational is a
  // numerator followed by a denominator.
  Entry entry{tag, 5, static_cast<std::uint32_t>(pairs.size() / 2), {}};
  for (std::uint32_t v : pairs) putU32(entry.bytes, v);
  entries_.push_back(std::move(entry));
}

void TiffDirectory::addAscii(std::uint16_t tag, std::string_view text) {
  // The count includes the terminating zero pushed below, so "abc" has count 4 and still fits
  // inline.
  Entry entry{tag, 2, static_cast<std::uint32_t>(text.size() + 1), {}};
  entry.bytes.assign(text.begin(), text.end());
  entry.bytes.push_back(0);
  entries_.push_back(std::move(entry));
}

void TiffDirectory::addBytes(std::uint16_t tag, std::uint16_t type,
                             const std::vector<std::uint8_t>& bytes) {
  entries_.push_back({tag, type, static_cast<std::uint32_t>(bytes.size()), bytes});
}

// Every entry with this tag whose buffer holds at least index + 1 LONGs is patched in place;
// shorter ones are skipped. The buffer size never changes, so byteSize stays valid.
void TiffDirectory::setLong(std::uint16_t tag, std::uint32_t value, std::size_t index) {
  for (Entry& entry : entries_) {
    if (entry.tag != tag || entry.bytes.size() < 4 * (index + 1)) continue;
    for (std::size_t b = 0; b < 4; ++b) {
      entry.bytes[4 * index + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
}

std::uint32_t TiffDirectory::byteSize() const {
  std::size_t size = 2 + 12 * entries_.size() + 4;
  for (const Entry& entry : entries_) {
    // Only values longer than four bytes go out of line, each rounded up to even; for example, a
    // 5-byte value takes 6.
    if (entry.bytes.size() > 4) size += (entry.bytes.size() + 1) / 2 * 2;
  }
  return static_cast<std::uint32_t>(size);
}

void TiffDirectory::writeAt(std::vector<std::uint8_t>& out, std::uint32_t offset,
                            std::uint32_t base, std::uint32_t nextIfd) const {
  // Sorting a copy keeps writeAt const, and the stable sort keeps duplicate tags in the order they
  // were added.
  std::vector<Entry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::vector<std::uint8_t> ifd;
  std::vector<std::uint8_t> data;
  // Out-of-line data follows the 2-byte entry count, the 12-byte entries and the 4-byte
  // next-directory offset.
  const std::uint32_t dataStart = offset + 2 + 12 * static_cast<std::uint32_t>(sorted.size()) + 4;
  putU16(ifd, static_cast<std::uint16_t>(sorted.size()));
  for (const Entry& entry : sorted) {
    putU16(ifd, entry.tag);
    putU16(ifd, entry.type);
    putU32(ifd, entry.count);
    // Values of up to four bytes fill the entry's value field, zero-padded on the right.
    if (entry.bytes.size() <= 4) {
      std::vector<std::uint8_t> inline4 = entry.bytes;
      inline4.resize(4, 0);
      ifd.insert(ifd.end(), inline4.begin(), inline4.end());
      continue;
    }
    // Offsets are stored relative to base. For example, a 3-entry directory at offset 108 of a
    // TIFF whose header is at 100 puts its data at 108 + 2 + 36 + 4 = 150, stored as 50.
    putU32(ifd, dataStart + static_cast<std::uint32_t>(data.size()) - base);
    data.insert(data.end(), entry.bytes.begin(), entry.bytes.end());
    if (data.size() % 2 != 0) data.push_back(0);
  }
  putU32(ifd, nextIfd);
  ifd.insert(ifd.end(), data.begin(), data.end());
  // out is grown with zeros only when too short, so bytes beyond the directory are kept.
  if (out.size() < offset + ifd.size()) out.resize(offset + ifd.size(), 0);
  std::copy(ifd.begin(), ifd.end(), out.begin() + offset);
}

}  // namespace zelvatrin::burstgen
