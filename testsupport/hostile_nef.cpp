/*
 * Rewrites a good NEF so that one appended block of value bytes backs many EXIF entries, which
 * makes the sizes the entries declare far larger than the growth of the file. The little-endian
 * helpers read and patch bytes in the string. withSharedExifValues finds IFD0's EXIF link, appends
 * the shared block and a new directory, then repoints the link at that directory.
 */
#include "testsupport/hostile_nef.h"

namespace zelvatrin::testing {
namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
  return value;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Offsets here are kept even, so a pad byte follows any odd-length data.
void align(std::string& file) {
  if (file.size() % 2 != 0) file.push_back('\0');
}

}  // namespace

std::string withSharedExifValues(std::string file, std::uint32_t extraEntries,
                                 std::uint32_t valueBytes) {
  const std::string link("\x69\x87\x04\x00\x01\x00\x00\x00", 8);  // ExifIFD, LONG, 1
  const std::size_t entry = file.find(link);
  if (entry == std::string::npos) return file;
  const std::uint32_t exif = le32(file, entry + 8);
  const std::uint16_t count = le16(file, exif);
  const std::string oldEntries = file.substr(exif + 2, 12u * count);
  align(file);
  // Example: a 1001-byte file is padded to 1002, so the block starts at 1002; with 100 value bytes
  // the new directory starts at 1102.
  const auto shared = static_cast<std::uint32_t>(file.size());
  file.append(valueBytes, '\x5A');
  align(file);
  const auto ifd = static_cast<std::uint32_t>(file.size());
  putLe(file, count + extraEntries, 2);
  file += oldEntries;
  for (std::uint32_t i = 0; i < extraEntries; ++i) {
    putLe(file, 0xC000 + (i & 0x3FFF), 2);
    putLe(file, 7, 2);
    putLe(file, valueBytes, 4);
    // A value of four bytes or fewer sits inside the entry, so its offset field is 0; every longer
    // value points at the one shared block.
    putLe(file, valueBytes <= 4 ? 0 : shared, 4);
  }
  putLe(file, 0, 4);
  // Overwrites the link's value field in place, so IFD0 now leads to the new directory.
  for (std::size_t b = 0; b < 4; ++b)
    file[entry + 8 + b] = static_cast<char>((ifd >> (8 * b)) & 0xFF);
  return file;
}

}  // namespace zelvatrin::testing
