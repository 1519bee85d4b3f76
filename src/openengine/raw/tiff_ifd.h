#pragma once
// The TIFF directory layer the frame reader stands on: checked entries, a visited set
// against cycles and overlaps, and the limits a sane NEF stays well inside.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "openengine/raw/byte_view.h"

namespace zelvatrin::openengine {

/// Bounds the parser keeps to, each with the reason for its number.
struct TiffLimits {
  // Real Nikon directories hold at most ~100 entries (84 in a Z50II maker note).
  static constexpr std::uint32_t kMaxEntries = 1024;
  // IFD0, six SubIFDs, EXIF, interoperability and the maker note make about a dozen.
  static constexpr int kMaxIfds = 64;
  // Z bodies write six SubIFDs; anything past this is damage, not a camera.
  static constexpr std::uint32_t kMaxSubIfds = 16;
};

/// One directory entry whose value has been located and range-checked.
struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t entryOffset = 0;  // where the 12-byte entry sits, for messages
  bool valid = false;             // false: unknown type, size overflow or value outside the data
  ByteView value;                 // count * type size bytes when valid
};

/// One directory: its entries in file order and the offset of the next one (0 = none).
struct TiffIfd {
  std::uint64_t offset = 0;
  std::vector<TiffEntry> entries;
  std::uint32_t nextOffset = 0;

  /// The first entry with `tag`, or nullptr.
  const TiffEntry* find(std::uint16_t tag) const;
};

/// The size in bytes of one element of TIFF `type`, 0 for types this reader does not know.
std::uint32_t tiffTypeSize(std::uint16_t type);

/// Reads the 8-byte TIFF header at the start of `data`; false when it is not one.
bool readTiffHeader(ByteView data, ByteOrder& order, std::uint32_t& firstIfd);

/// Reads directories of one TIFF stream (a file or an embedded maker note).
class TiffReader {
 public:
  TiffReader(ByteView data, ByteOrder order) : data_(data), order_(order) {}

  ByteView data() const { return data_; }
  ByteOrder order() const { return order_; }

  /// Reads the directory at `offset`; false with `error` naming the offset when it lies
  /// outside the data, overlaps one already read or breaks a limit.
  bool readIfd(std::uint32_t offset, TiffIfd& ifd, std::string& error);

  /// True once any directory or value ran past the end of the data; only then can a
  /// parse of a file's first bytes differ from a parse of the whole file.
  bool reachedPastEnd() const { return reachedPastEnd_; }

  /// The end of the furthest range any directory or value asked for, inside the data or
  /// not: how much of a file a parse of its first bytes needs to see it all.
  std::uint64_t wantedEnd() const { return wantedEnd_; }

 private:
  bool claimRange(std::uint64_t begin, std::uint64_t end);
  TiffEntry readEntry(std::uint64_t entryOffset);
  bool fits(std::uint64_t offset, std::uint64_t n);

  ByteView data_;
  ByteOrder order_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> visited_;
  bool reachedPastEnd_ = false;
  std::uint64_t wantedEnd_ = 0;
};

/// Element `index` of a BYTE, SHORT or LONG entry as an unsigned number; 0 when the entry is
/// invalid, of another type or too short.
std::uint32_t entryUnsigned(const TiffEntry& entry, ByteOrder order, std::uint32_t index = 0);

/// Element `index` of a RATIONAL entry; `fallback` when absent or the denominator is 0.
double entryRational(const TiffEntry& entry, ByteOrder order, std::uint32_t index,
                     double fallback);

/// An ASCII entry's text without trailing NULs and spaces ("" when invalid).
std::string entryText(const TiffEntry& entry);

/// "0x927C" style tag name for messages.
std::string hexTag(std::uint16_t tag);

}  // namespace zelvatrin::openengine
