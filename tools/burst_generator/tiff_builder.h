#pragma once
// Little-endian TIFF directories built in memory: entries are added in any order, written
// sorted by tag with their out-of-line values right after the directory.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvatrin::burstgen {

/// One directory under construction.
class TiffDirectory {
 public:
  void addShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
  void addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  void addRationals(std::uint16_t tag, const std::vector<std::uint32_t>& numDenPairs);
  void addAscii(std::uint16_t tag, std::string_view text);
  void addBytes(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint8_t>& bytes);
  /// Replaces the value of a LONG entry added earlier (for offsets known only later).
  void setLong(std::uint16_t tag, std::uint32_t value, std::size_t index = 0);

  /// Bytes the directory and its out-of-line values take, padded to an even size.
  std::uint32_t byteSize() const;
  /// Writes the directory at `offset` of `out` (grown as needed); offsets are relative to
  /// `base`, the position of the TIFF header the directory belongs to.
  void writeAt(std::vector<std::uint8_t>& out, std::uint32_t offset, std::uint32_t base,
               std::uint32_t nextIfd = 0) const;

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Entry> entries_;
};

/// Appends `value` little-endian.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace zelvatrin::burstgen
