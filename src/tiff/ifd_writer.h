#pragma once
// The one TIFF directory writer: entries are added in any order and serialised at a known
// offset, with the values that do not fit in an entry placed right after the directory,
// each starting on a word boundary. The DNG writer, the burst generator and the test
// fixtures all write their directories with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiff/byte_view.h"
#include "tiff/tiff_tags.h"

namespace zelvatrin::tiff {

/// Appends the low `bytes` bytes of `value` to `out` in `order`.
template <typename Bytes>
void appendUnsigned(Bytes& out, std::uint64_t value, int bytes,
                    ByteOrder order = ByteOrder::Little) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (order == ByteOrder::Little ? i : bytes - 1 - i);
    out.push_back(static_cast<typename Bytes::value_type>((value >> shift) & 0xFF));
  }
}

/// Overwrites `bytes` bytes at `out` with the low bytes of `value` in `order`.
inline void storeUnsigned(std::uint8_t* out, std::uint64_t value, int bytes,
                          ByteOrder order = ByteOrder::Little) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (order == ByteOrder::Little ? i : bytes - 1 - i);
    out[i] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
  }
}

/// How a directory lists its entries: sorted by tag as TIFF asks, or as added (for
/// fixtures that must be able to break the rule).
enum class EntryOrder { ByTag, AsAdded };

/// One directory under construction.
class IfdWriter {
 public:
  explicit IfdWriter(ByteOrder order = ByteOrder::Little, EntryOrder entryOrder = EntryOrder::ByTag)
      : order_(order), entryOrder_(entryOrder) {}

  ByteOrder order() const { return order_; }

  /// Adds an entry whose value bytes are already in this writer's byte order.
  void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes);
  /// Adds an entry whose 4-byte value field is written as given, pointing anywhere.
  void addField(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                std::uint32_t valueField);
  void addShorts(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  void addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  /// An ASCII text up to its first NUL, with the terminating NUL counted.
  void addAscii(std::uint16_t tag, std::string_view text);
  /// Bytes of a one-byte type (BYTE by default, or UNDEFINED) written as they are.
  void addBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values,
                std::uint16_t type = kTypeByte);
  /// RATIONAL (or SRATIONAL when `isSigned`) values over one denominator.
  void addRationals(std::uint16_t tag, const std::vector<std::int64_t>& numerators,
                    std::uint32_t denominator, bool isSigned);
  /// RATIONAL values given as numerator, denominator, numerator, ...
  void addRationalPairs(std::uint16_t tag, const std::vector<std::uint32_t>& numDenPairs);
  /// Replaces element `index` of a LONG entry added earlier (for offsets known only later).
  void setLong(std::uint16_t tag, std::uint32_t value, std::size_t index = 0);
  /// True when an entry with `tag` exists.
  bool has(std::uint16_t tag) const;

  /// Serialised size in bytes: entries plus out-of-line values, each padded to even.
  std::uint64_t size() const;
  /// The bytes of the directory placed at file position `offset`; value offsets count from
  /// `base` (the position of the TIFF header the directory belongs to). Without `padEnd`
  /// an odd last value is not followed by its padding byte (what comes next pads itself).
  std::string serialize(std::uint64_t offset, std::uint64_t base = 0, std::uint32_t nextIfd = 0,
                        bool padEnd = true) const;
  /// Serialises into `out` at `offset`, growing it as needed.
  void writeAt(std::vector<std::uint8_t>& out, std::uint32_t offset, std::uint32_t base = 0,
               std::uint32_t nextIfd = 0) const;

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
    std::optional<std::uint32_t> valueField;
  };
  std::string numbers(const std::vector<std::uint32_t>& values, int bytes) const;

  ByteOrder order_;
  EntryOrder entryOrder_;
  std::vector<Entry> entries_;
};

}  // namespace zelvatrin::tiff
