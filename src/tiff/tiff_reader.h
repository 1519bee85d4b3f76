#pragma once
// The one TIFF directory reader. readDirectory() reads a directory's 12-byte entries from
// any ByteSource under limits the caller chooses; TiffReader walks a stream held in memory
// (a raw frame, an embedded maker note) on top of it, with a visited set against cycles and
// overlaps and each entry's value located and range-checked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tiff/byte_source.h"
#include "tiff/byte_view.h"
#include "tiff/tiff_tags.h"

namespace zelvatrin::tiff {

/// The 8 header bytes: byte order and where the first directory starts.
struct TiffHeader {
  ByteOrder order = ByteOrder::Little;
  std::uint32_t firstIfd = 0;
};

/// Reads "II*\0" / "MM\0*" and the first offset from 8 bytes; BigTIFF (43) is refused.
std::optional<TiffHeader> parseTiffHeader(const std::uint8_t* eightBytes);
/// The header at the start of `source`; empty when it is not a TIFF stream.
std::optional<TiffHeader> readTiffHeader(ByteSource& source);

/// How large a directory its reader accepts; each reader gives its own reasons.
struct DirectoryLimits {
  std::uint32_t minEntries = 0;
  std::uint32_t maxEntries = 0;
  /// Whether the 4-byte next-directory offset after the entries must be there too.
  bool readsNextOffset = true;
};

/// One 12-byte directory entry with its value field kept undecoded.
struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::array<std::uint8_t, 4> value{};
  std::uint64_t entryOffset = 0;  // where the entry sits, for messages
};

enum class DirectoryFault { None, Outside, EntryCount, Truncated };

/// A directory as read, or why it could not be.
struct DirectoryRead {
  DirectoryFault fault = DirectoryFault::None;
  std::uint32_t entryCount = 0;
  std::vector<IfdEntry> entries;
  std::uint32_t nextOffset = 0;  // 0 when none or not read
  std::uint64_t wantedEnd = 0;   // the end of the furthest range the read asked for
};

/// Reads the directory at `offset`; `fault` says what stopped it.
DirectoryRead readDirectory(ByteSource& source, std::uint64_t offset, ByteOrder order,
                            const DirectoryLimits& limits);

/// The first entry of `entries` with `tag`, or null when the directory has none.
const IfdEntry* findEntry(const std::vector<IfdEntry>& entries, std::uint16_t tag);

/// One directory entry whose value has been located and range-checked in memory.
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

/// The walk's bounds: each directory's and how many directories one stream may hold.
struct WalkLimits {
  DirectoryLimits directory;
  int maxDirectories = 0;
};

/// Reads directories of one TIFF stream held in memory.
class TiffReader {
 public:
  TiffReader(ByteView data, ByteOrder order, WalkLimits limits)
      : data_(data), source_(data), order_(order), limits_(limits) {}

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
  TiffEntry locate(const IfdEntry& raw);
  void want(std::uint64_t end, bool inside);

  ByteView data_;
  MemorySource source_;
  ByteOrder order_;
  WalkLimits limits_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> visited_;
  bool reachedPastEnd_ = false;
  std::uint64_t wantedEnd_ = 0;
};

/// Element `index` of a BYTE, SHORT or LONG entry as an unsigned number; 0 when the entry is
/// invalid, of another type or too short.
std::uint32_t entryUnsigned(const TiffEntry& entry, ByteOrder order, std::uint32_t index = 0);

/// Element `index` of a RATIONAL entry; `fallback` when absent or the denominator is 0.
double entryRational(const TiffEntry& entry, ByteOrder order, std::uint32_t index, double fallback);

/// An ASCII entry's text without trailing NULs and spaces ("" when invalid).
std::string entryText(const TiffEntry& entry);

/// "0x927C" style tag name for messages.
std::string hexTag(std::uint16_t tag);

}  // namespace zelvatrin::tiff
