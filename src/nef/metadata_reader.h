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

#include "nef_metadata/maker_note_header.h"
#include "nef_metadata/maker_note_records.h"
#include "tiff/byte_source.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin {

using nef_metadata::MakerNoteKind;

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

/// The outcome of finding a maker note in the file; `note` is meaningful only for Nikon.
struct MakerNoteInFile {
  MakerNoteKind kind = MakerNoteKind::NotNikon;
  NikonMakerNote note;
};

/// A Nikon maker note's first directory; `kind` is Damaged when the header or the
/// directory cannot be read, NotNikon also when EXIF has no maker note.
struct MakerNoteIfd {
  MakerNoteKind kind = MakerNoteKind::NotNikon;
  NikonMakerNote note;
  std::vector<tiff::IfdEntry> entries;
};

/// How reading the first bytes of a maker-note record went.
enum class RecordRead { Short, Unreadable, Read };

/// The 4-byte unsigned number at `bytes` in the given order.
inline std::uint32_t u32In(const std::uint8_t* bytes, bool littleEndian) {
  return tiff::loadU32(bytes, littleEndian ? tiff::ByteOrder::Little : tiff::ByteOrder::Big);
}

/// True when `length` bytes at `offset` lie inside the source and were read whole into `buffer`.
inline bool readBounded(TiffSource& source, std::uint64_t offset, std::size_t length,
                        void* buffer) {
  return source.bytes->read(offset, length, buffer);
}

/// Opens a file by UTF-8 path and checks its TIFF header; empty when it is not a readable TIFF
/// file.
std::optional<TiffSource> openTiffSource(const std::string& utf8Path);
/// The same checks over bytes held in memory (which must outlive the source).
std::optional<TiffSource> openTiffMemory(std::string_view bytes);

/// The entries of the directory at an absolute offset; empty when it cannot be read whole.
std::optional<std::vector<tiff::IfdEntry>> readDirectory(TiffSource& source, std::uint64_t offset,
                                                         bool littleEndian);

/// The first value of an integer-like entry, or nothing for other types and unreadable values.
std::optional<std::uint32_t> readEntryInteger(TiffSource& source, std::uint64_t base,
                                              bool littleEndian, const tiff::IfdEntry& entry);

/// The text of an ASCII entry (at most 128 bytes, trailing NUL/space/CR/LF removed); "" otherwise.
std::string readEntryAscii(TiffSource& source, std::uint64_t base, bool littleEndian,
                           const tiff::IfdEntry& entry);

/// Reads the Nikon maker-note header that the EXIF entry 0x927C points to.
MakerNoteInFile readNikonMakerNoteHeader(TiffSource& source, const tiff::IfdEntry& makerNoteEntry);

/// Follows the EXIF directory's entry 0x927C to the maker note's first directory.
MakerNoteIfd readMakerNoteIfd(TiffSource& source, const std::vector<tiff::IfdEntry>& exif);

/// Reads `length` bytes of a record from base + offset (records this long never sit in the
/// value field); Short when the entry declares fewer bytes.
RecordRead readMakerNoteRecord(TiffSource& source, const NikonMakerNote& note,
                               const tiff::IfdEntry& entry, std::uint32_t length,
                               std::uint8_t* bytes);

/// The burst record (0x0056) among a maker note's entries; absent when missing, short or
/// unreadable.
nef_metadata::BurstRecord readBurstRecord(TiffSource& source, const NikonMakerNote& note,
                                          const std::vector<tiff::IfdEntry>& entries);

}  // namespace zelvatrin
