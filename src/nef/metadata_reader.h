#pragma once
// The pre-flight inspection's reads of a raw file's metadata, on the shared TIFF layer. Every
// read is one absolute seek and one read of exactly the bytes asked for, checked against
// the size measured at open time; a hostile file can only make a read fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiff/byte_source.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin {

/// Why the numbers below are what they are.
struct InspectionLimits {
  /// Smallest file worth a look: the 8-byte header plus the smallest directory.
  static constexpr std::uint64_t kMinFileSize = 16;
  /// Directories hold a few dozen entries; 512 bounds the buffer at 6,144 bytes.
  static constexpr std::uint32_t kMaxDirectoryEntries = 512;
  /// Model texts are short; longer values are cut, never allocated in full.
  static constexpr std::uint32_t kMaxAsciiBytes = 128;
  /// "Nikon\0", four bytes, then an embedded 8-byte TIFF header.
  static constexpr std::uint32_t kMakerNoteHeaderBytes = 18;
};

/// One open raw file (or, for fuzzing, a byte range in memory) with its byte order.
struct TiffSource {
  std::unique_ptr<tiff::ByteSource> bytes;
  bool littleEndian = true;
  std::uint32_t ifd0Offset = 0;
};

/// Where a Nikon maker note's embedded TIFF structure starts and how it is ordered.
struct NikonMakerNote {
  std::uint64_t base = 0;
  bool littleEndian = true;
  std::uint32_t firstIfdOffset = 0;
};

enum class MakerNoteKind { NotNikon, Damaged, Nikon };

/// The outcome of reading a maker note's header; `note` is meaningful only for Nikon.
struct MakerNoteHeader {
  MakerNoteKind kind = MakerNoteKind::NotNikon;
  NikonMakerNote note;
};

/// The 4-byte unsigned number at `bytes` in the given order.
inline std::uint32_t u32In(const std::uint8_t* bytes, bool littleEndian) {
  return tiff::loadU32(bytes, littleEndian ? tiff::ByteOrder::Little : tiff::ByteOrder::Big);
}

/// True when `length` bytes at `offset` lie inside the source and were read whole into `buffer`.
inline bool readBounded(TiffSource& source, std::uint64_t offset, std::size_t length,
                        void* buffer) {
  return source.bytes->read(offset, length, buffer);
}

/// Opens a file by UTF-8 path and checks its TIFF header; empty when it is not a readable TIFF file.
std::optional<TiffSource> openTiffSource(const std::string& utf8Path);
/// The same checks over bytes held in memory (which must outlive the source).
std::optional<TiffSource> openTiffMemory(std::string_view bytes);

/// The entries of the directory at an absolute offset; empty when it cannot be read whole.
std::optional<std::vector<tiff::IfdEntry>> readDirectory(TiffSource& source,
                                                         std::uint64_t offset, bool littleEndian);

/// The first value of an integer-like entry, or nothing for other types and unreadable values.
std::optional<std::uint32_t> readEntryInteger(TiffSource& source, std::uint64_t base,
                                              bool littleEndian, const tiff::IfdEntry& entry);

/// The text of an ASCII entry (at most 128 bytes, trailing NUL/space/CR/LF removed); "" otherwise.
std::string readEntryAscii(TiffSource& source, std::uint64_t base, bool littleEndian,
                           const tiff::IfdEntry& entry);

/// Reads the Nikon maker-note header that the EXIF entry 0x927C points to.
MakerNoteHeader readNikonMakerNoteHeader(TiffSource& source,
                                         const tiff::IfdEntry& makerNoteEntry);

}  // namespace zelvatrin
