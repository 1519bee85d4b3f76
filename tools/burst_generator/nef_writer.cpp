/*
 * Assembles a complete little-endian TIFF-structured raw file in memory from a NefFileSpec and an
 * already encoded strip. Helper builders return IfdWriter objects for the preview directories, the
 * raw-image directory and the EXIF directory. The EXIF directory's maker-note entry is a separate
 * byte blob with its own embedded TIFF header. buildNefFile first fills every directory with zero
 * offsets, then adds up their sizes to fix where each piece lands. It then patches the offsets
 * with setLong and writes the directories, followed by the two previews and the strip;
 * burstStartField packs the value stored in the burst record.
 */
#include "tools/burst_generator/nef_writer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "tools/burst_generator/lossless_encoder.h"
#include "tiff/ifd_writer.h"

namespace zelvatrin::burstgen {
namespace {

// A preview placeholder: start and end of a JPEG stream, nothing between.
const std::vector<std::uint8_t> kPreview{0xFF, 0xD8, 0xFF, 0xD9};

std::uint32_t rationalNumerator(double value) {
  return static_cast<std::uint32_t>(std::lround(value * 256));
}

// Texts are written whole, NUL bytes included: hostile fuzz seeds plant lines after one.
void addWholeText(tiff::IfdWriter& ifd, std::uint16_t tag, std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  // The count includes the appended NUL, so "NIKON CORPORATION" (17 characters) is stored with
  // count 18.
  const auto count = static_cast<std::uint32_t>(bytes.size());
  ifd.add(tag, tiff::kTypeAscii, count, std::move(bytes));
}

// A zero-filled record of `size` bytes that starts with its four-character version.
std::vector<std::uint8_t> record(const char* version, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  std::copy(version, version + 4, bytes.begin());
  return bytes;
}

// Stores `value` little-endian in bytes at..at+3, so 0x01020304 becomes 04 03 02 01; at + 4 must
// not exceed the vector's size.
void setU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// Two fixed header bytes, then each predictor from kZPredictors as two bytes, then the curve-point
// count, then zero padding up to a fixed 46-byte record.
std::vector<std::uint8_t> decoderRecord() {
  std::vector<std::uint8_t> bytes{0x46, 0x30};
  for (std::uint16_t predictor : kZPredictors) tiff::appendUnsigned(bytes, predictor, 2);
  tiff::appendUnsigned(bytes, 34, 2);  // curve points, unused by lossless decoding
  bytes.resize(46, 0);
  return bytes;
}

std::vector<std::uint8_t> makerNote(const NefFileSpec& fileSpec) {
  tiff::IfdWriter ifd;
  ifd.addBytes(0x0001, {'0', '2', '1', '1'}, tiff::kTypeUndefined);
  ifd.addRationalPairs(0x000C,
                       {rationalNumerator(fileSpec.whiteBalanceRed), 256,
                        rationalNumerator(fileSpec.whiteBalanceBlue), 256, 256, 256, 256, 256});
  // One black level repeated for all four entries.
  const std::uint16_t b = fileSpec.blackLevel14;
  ifd.addShorts(0x003D, {b, b, b, b});
  // Origin then size of the crop: with width 6000 and cropLeft 8 the third value is 5984; the
  // casts keep only the low 16 bits of each.
  ifd.addShorts(0x0045, {static_cast<std::uint16_t>(fileSpec.cropLeft),
                         static_cast<std::uint16_t>(fileSpec.cropTop),
                         static_cast<std::uint16_t>(fileSpec.width - 2 * fileSpec.cropLeft),
                         static_cast<std::uint16_t>(fileSpec.height - 2 * fileSpec.cropTop)});
  // Version at bytes 0-3, a second four-character field at 4-7 and the compression code
  // little-endian at 10-11; every other byte stays zero.
  std::vector<std::uint8_t> compression = record("0102", 24);
  std::copy_n("0501", 4, compression.begin() + 4);
  compression[10] = static_cast<std::uint8_t>(fileSpec.nefCompression);
  compression[11] = static_cast<std::uint8_t>(fileSpec.nefCompression >> 8);
  compression[16] = 6;  // as both real Z templates have it
  ifd.addBytes(0x0051, compression, tiff::kTypeUndefined);
  // Three little-endian words follow the version: the burst field, the shot number and the
  // pixel-shift flag as 0 or 1.
  std::vector<std::uint8_t> burst = record("0100", 16);
  setU32(burst, 4, fileSpec.burstStart);
  setU32(burst, 8, fileSpec.shotNumber);
  setU32(burst, 12, fileSpec.pixelShift ? 1 : 0);
  ifd.addBytes(0x0056, burst, tiff::kTypeUndefined);
  // Real Z bodies write byte 4 (diffraction compensation) as 0, pixel shift or not.
  ifd.addBytes(0x005E, record("0100", 28), tiff::kTypeUndefined);
  // The contrast curve record real Z bodies write ("I0" and zeros); some raw decoders
  // (darktable's) refuse a Nikon file without it.
  std::vector<std::uint8_t> contrastCurve(578, 0);
  contrastCurve[0] = 'I';
  contrastCurve[1] = '0';
  ifd.addBytes(0x008C, contrastCurve, tiff::kTypeUndefined);
  ifd.addBytes(0x0096, decoderRecord(), tiff::kTypeUndefined);
  // A preamble, then an embedded TIFF header at byte 10 whose first-IFD offset is 8; the directory
  // therefore goes at byte 18, and 10 is passed alongside it to match where that header starts.
  std::vector<std::uint8_t> note{'N', 'i', 'k', 'o', 'n', 0, 2, 0x11, 0,
                                 0,   'I', 'I', 42,  0,   8, 0, 0,    0};
  ifd.writeAt(note, 18, 10);
  return note;
}

tiff::IfdWriter exifIfd(const NefFileSpec& fileSpec) {
  tiff::IfdWriter exif;
  // Fixed exposure values; only the date and the maker note vary with the spec.
  exif.addRationalPairs(0x829A, {1, 100});
  exif.addRationalPairs(0x829D, {8, 1});
  exif.addShorts(0x8827, {100});
  addWholeText(exif, 0x9003, fileSpec.dateTime);
  exif.addRationalPairs(0x920A, {50, 1});
  // The maker note is built in full here, so its length is settled before the EXIF directory's
  // size is measured.
  exif.addBytes(0x927C, makerNote(fileSpec), tiff::kTypeUndefined);
  exif.addBytes(0xA302, {2, 0, 2, 0, 0, 1, 1, 2}, tiff::kTypeUndefined);
  return exif;
}

// Z bodies mark their JPEG previews with compression 6 (Debian's exiftool 12.57 names such
// files, real ones included, NRW).
tiff::IfdWriter previewIfd() {
  tiff::IfdWriter ifd;
  ifd.addLongs(0x00FE, {1});
  ifd.addShorts(0x0103, {6});
  // Offset placeholder, patched by buildNefFile once the layout is known; the length is that of
  // the four-byte placeholder stream.
  ifd.addLongs(0x0201, {0});
  ifd.addLongs(0x0202, {static_cast<std::uint32_t>(kPreview.size())});
  return ifd;
}

tiff::IfdWriter rawIfd(const NefFileSpec& fileSpec, std::uint32_t stripBytes) {
  tiff::IfdWriter raw;
  raw.addLongs(0x00FE, {0});
  raw.addLongs(0x0100, {fileSpec.width});
  raw.addLongs(0x0101, {fileSpec.height});
  raw.addShorts(0x0102, {static_cast<std::uint16_t>(fileSpec.bitsPerSample)});
  raw.addShorts(0x0103, {34713});
  raw.addShorts(0x0106, {32803});
  // Strip offset placeholder, set to atStrip in buildNefFile.
  raw.addLongs(0x0111, {0});
  raw.addShorts(0x0115, {1});
  // One strip holds every row: rows per strip equals the height, and the byte count is the whole
  // encoded strip.
  raw.addLongs(0x0116, {fileSpec.height});
  raw.addLongs(0x0117, {stripBytes});
  raw.addShorts(0x011C, {1});
  raw.addShorts(0x828D, {2, 2});
  raw.addBytes(0x828E, {0, 1, 1, 2});
  raw.addShorts(0x9217, {2});
  return raw;
}

}  // namespace

// Packs the folder into bits 19-28 and the first number into bits 5-18, above the low type bits;
// higher bits of either input are dropped. Folder 100 with number 1 gives (100 << 19) | (1 << 5) |
// 2 = 52428834.
std::uint32_t burstStartField(std::uint32_t folder, std::uint32_t firstNumber) {
  constexpr std::uint32_t kNefType = 2;
  return (folder & 0x3FF) << 19 | (firstNumber & 0x3FFF) << 5 | kNefType;
}

std::vector<std::uint8_t> buildNefFile(const NefFileSpec& fileSpec,
                                       const std::vector<std::uint8_t>& strip) {
  // IFD0 starts from a preview directory, so it carries the small-preview offset and length tags
  // before adding its own entries.
  tiff::IfdWriter ifd0 = previewIfd();
  addWholeText(ifd0, 0x010F, "NIKON CORPORATION");
  addWholeText(ifd0, 0x0110, fileSpec.model);
  ifd0.addShorts(0x0112, {1});
  addWholeText(ifd0, 0x0131, "zelvatrin-burstgen");
  addWholeText(ifd0, 0x0132, fileSpec.dateTime);
  // Zero slots for the two SubIFD offsets and the EXIF offset. Every entry must be added before
  // the sizes below are read, since a later add would shift each offset computed from them.
  ifd0.addLongs(0x014A, {0, 0});
  ifd0.addLongs(0x8769, {0});
  tiff::IfdWriter exif = exifIfd(fileSpec);
  tiff::IfdWriter sub0 = previewIfd();
  tiff::IfdWriter sub1 = rawIfd(fileSpec, static_cast<std::uint32_t>(strip.size()));
  // Layout: header, IFD0, EXIF, SubIFD0, SubIFD1, the two previews, the strip.
  const std::uint32_t at0 = 8;
  const std::uint32_t atExif = at0 + static_cast<std::uint32_t>(ifd0.size());
  const std::uint32_t atSub0 = atExif + static_cast<std::uint32_t>(exif.size());
  const std::uint32_t atSub1 = atSub0 + static_cast<std::uint32_t>(sub0.size());
  const std::uint32_t atPreview0 = atSub1 + static_cast<std::uint32_t>(sub1.size());
  const std::uint32_t atPreview1 = atPreview0 + static_cast<std::uint32_t>(kPreview.size());
  const std::uint32_t atStrip = atPreview1 + static_cast<std::uint32_t>(kPreview.size());
  // Patching a value leaves the directory's size unchanged, so the layout computed above stays
  // valid.
  ifd0.setLong(0x014A, atSub0, 0);
  ifd0.setLong(0x014A, atSub1, 1);
  ifd0.setLong(0x8769, atExif);
  ifd0.setLong(0x0201, atPreview0);
  sub0.setLong(0x0201, atPreview1);
  sub1.setLong(0x0111, atStrip);
  // Byte order, magic 42 and the first IFD at offset 8, which is at0.
  std::vector<std::uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0};
  ifd0.writeAt(file, at0, 0);
  exif.writeAt(file, atExif, 0);
  sub0.writeAt(file, atSub0, 0);
  sub1.writeAt(file, atSub1, 0);
  // Sets the length to exactly atPreview0, so the appended previews and strip land at the offsets
  // already stored.
  file.resize(atPreview0);
  file.insert(file.end(), kPreview.begin(), kPreview.end());
  // The same placeholder bytes serve first the IFD0 preview, then the SubIFD0 preview.
  file.insert(file.end(), kPreview.begin(), kPreview.end());
  file.insert(file.end(), strip.begin(), strip.end());
  return file;
}

}  // namespace zelvatrin::burstgen
