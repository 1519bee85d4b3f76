#pragma once
// A little-endian TIFF directory assembled in memory and serialised at a known file
// offset, with the values that do not fit in an entry placed right after it.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine {

/// The TIFF value types this writer produces.
enum class TiffType : std::uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

/// Appends `value` as `bytes` little-endian bytes.
void appendLe(std::string& out, std::uint64_t value, int bytes);

/// One directory: add entries in any order, then serialise.
class IfdBuilder {
 public:
  /// Adds an entry whose value bytes are already little-endian.
  void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes);
  void add(std::uint16_t tag, TiffType type, std::uint32_t count, std::string bytes);
  void addShorts(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  void addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  void addAscii(std::uint16_t tag, const std::string& text);
  void addBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values);
  /// Adds RATIONAL (or SRATIONAL when `isSigned`) numerator/denominator pairs.
  void addRationals(std::uint16_t tag, const std::vector<std::int64_t>& numerators,
                    std::uint32_t denominator, bool isSigned);
  /// True when an entry with `tag` exists.
  bool has(std::uint16_t tag) const;

  /// Serialised size in bytes (entries plus out-of-line values).
  std::uint64_t size() const;
  /// The bytes of the directory when it is placed at `offset`; entries sorted by tag,
  /// next-directory offset 0.
  std::string serialize(std::uint64_t offset) const;

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
  };
  std::vector<Entry> entries_;
};

}  // namespace zelvatrin::openengine
