#pragma once
// Writes small NEF-like files: the smallest bytes that show a fault, whole frames
// for program tests and benchmarks, and the fuzzers' seeds. Nothing here checks
// what it writes, so broken layouts are as easy to make as good ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvatrin::testing {

/// One directory entry; its values are encoded in the byte order of the directory it lands in.
struct FixtureEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> numbers;
  std::string bytes;
  std::optional<std::uint32_t> valueField;
};

/// SHORT values (type 3), count = number of values.
FixtureEntry shortEntry(std::uint16_t tag, std::vector<std::uint32_t> values);
/// LONG values (type 4), count = number of values.
FixtureEntry longEntry(std::uint16_t tag, std::vector<std::uint32_t> values);
/// An ASCII text with its terminating zero byte counted.
FixtureEntry asciiEntry(std::uint16_t tag, std::string_view text);
/// Raw bytes of a one-byte type (BYTE, ASCII or UNDEFINED), written as they are.
FixtureEntry bytesEntry(std::uint16_t tag, std::uint16_t type, std::string_view bytes);
/// Any type and count with a value field written as given (offsets that point anywhere).
FixtureEntry rawEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::uint32_t valueField);

/// A growing byte buffer in one byte order whose offsets count from `base`.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool littleEndian, std::uint32_t base = 0);

  bool littleEndian() const { return littleEndian_; }
  /// The buffer so far.
  const std::string& bytes() const { return bytes_; }
  /// A 2-byte number in this builder's order.
  std::string u16(std::uint32_t value) const;
  /// A 4-byte number in this builder's order.
  std::string u32(std::uint32_t value) const;
  /// Appends bytes at the next even position and returns their offset from the base.
  std::uint32_t append(std::string_view bytes);
  /// Appends a directory (its following-IFD link 0) and then its values that do not fit inline;
  /// returns its offset.
  std::uint32_t appendIfd(const std::vector<FixtureEntry>& entries);
  /// Overwrites 4 bytes at a buffer position with a number in this builder's order.
  void patchU32(std::size_t position, std::uint32_t value);

 private:
  std::string encodeValues(const FixtureEntry& entry) const;

  bool littleEndian_;
  std::uint32_t base_;
  std::string bytes_;
};

/// A TIFF file builder holding the 8-byte header, IFD0 offset to be set with `setIfd0Offset`.
TiffBuilder tiffFile(bool littleEndian);
/// Points the header of a `tiffFile` at its IFD0.
void setIfd0Offset(TiffBuilder& file, std::uint32_t offset);
/// A whole Nikon maker note ("Nikon\0", version, embedded header, one IFD) in its own byte order.
std::string nikonMakerNote(bool littleEndian, const std::vector<FixtureEntry>& entries);

/// The 28-byte pixel-shift record 0x005E: version and byte 4, the rest zeros.
std::string pixelShiftRecord(std::uint8_t pixelShiftByte, std::string_view version = "0100");
/// The 16-byte burst record 0x0056: version, first file number 103, shot number, pixel-shift flag.
std::string burstRecord(bool littleEndian, std::uint32_t shotNumber, std::uint32_t pixelShiftFlag,
                        std::string_view version = "0100");

/// What a NEF-like frame holds: IFD0 (thumbnail, Model, SubIFDs, EXIF), one primary raw sub-IFD,
/// EXIF, maker note.
struct NefFixture {
  bool littleEndian = true;
  bool makerNoteLittleEndian = true;
  std::string model = "NIKON Z8";
  std::uint32_t width = 8256;
  std::uint32_t height = 5504;
  /// 0 leaves BitsPerSample out of the primary raw image.
  std::uint32_t bitsPerSample = 14;
  std::uint32_t samplesPerPixel = 1;
  std::uint32_t compression = 34713;
  bool withExif = true;
  bool withMakerNote = true;
  /// Bytes of record 0x005E; none leaves the record out.
  std::optional<std::string> pixelShiftRecordBytes = pixelShiftRecord(1);
  /// Bytes of record 0x0056 (see `burstRecord`, in the maker note's order); none leaves it out.
  std::optional<std::string> burstRecordBytes;
  /// Further IFD0 entries, written after Model, SubIFDs and the EXIF link.
  std::vector<FixtureEntry> extraIfd0Entries;
  /// Further maker-note entries, written after the two records.
  std::vector<FixtureEntry> extraMakerNoteEntries;
};

/// The bytes of the frame the fixture describes.
std::string buildNef(const NefFixture& fixture);

/// A valid 14-bit pixel-shift frame (both records mark it) of a model and raw size.
NefFixture pixelShiftFrame(std::string model = "NIKON Z8", std::uint32_t width = 8256,
                           std::uint32_t height = 5504);
/// A frame marked the way a Nikon ZR marks it: 0x005E byte 4 is 0, the burst record's flag is 1.
NefFixture zrStylePixelShiftFrame(std::string model = "NIKON ZR", std::uint32_t width = 6064,
                                  std::uint32_t height = 4040);
/// A Nikon raw frame taken outside pixel-shift mode.
NefFixture notPixelShiftFrame(std::string model = "NIKON Z8", std::uint32_t width = 8256,
                              std::uint32_t height = 5504);
/// A merged result: three samples per pixel in the primary raw image.
NefFixture alreadyMergedFrame(std::string model = "NIKON Z8", std::uint32_t width = 8256,
                              std::uint32_t height = 5504);
/// A pixel-shift frame with a 12-bit primary raw image.
NefFixture twelveBitFrame(std::string model = "NIKON Z8", std::uint32_t width = 8256,
                          std::uint32_t height = 5504);
/// Bytes that are no TIFF file at all.
std::string unreadableBytes();

}  // namespace zelvatrin::testing
