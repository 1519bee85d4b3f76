#pragma once
// Decoders of the Nikon maker-note records the program reads, each over the record's own
// bytes in the maker note's byte order: a record too short or of a version not known
// decodes as absent, whoever read its bytes (from a file piece by piece or from memory).

#include <array>
#include <cstdint>

#include "tiff/byte_view.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::nef_metadata {

/// The burst record (0x0056) is "0100" and three 32-bit fields.
inline constexpr std::uint32_t kBurstRecordBytes = 16;
/// The pixel-shift record (0x005E) is "0100" and 24 bytes of settings.
inline constexpr std::uint32_t kPixelShiftRecordBytes = 28;

/// The camera's burst record (maker-note 0x0056).
struct BurstRecord {
  bool present = false;          // a "0100" record of at least 16 bytes was read
  std::uint32_t burstStart = 0;  // bytes 4-7: what tells one burst from another
  std::uint32_t shotNumber = 0;  // bytes 8-11: 1-based position of this frame in the burst
  bool pixelShift = false;       // bytes 12-15 equal 1

  /// Bytes 4-7 non-zero: the burst fields are meaningful.
  bool burstFlag() const { return burstStart != 0; }
  /// The card slot, counted from 1.
  std::uint32_t slot() const { return ((burstStart & 0x20000000u) >> 29) + 1; }
  /// The card folder number, e.g. 100.
  std::uint32_t folder() const { return (burstStart & 0x1FF80000u) >> 19; }
  /// The file number of the burst's first frame.
  std::uint32_t firstNumber() const { return (burstStart & 0x0007FFE0u) >> 5; }
  /// 2 for NEF.
  std::uint32_t imageType() const { return burstStart & 0x1Fu; }
};

/// The pixel-shift record (maker-note 0x005E), as far as the program reads it.
struct PixelShiftRecord {
  bool present = false;       // at least 28 bytes were read
  bool knownVersion = false;  // they start with "0100"
  std::uint8_t modeByte = 0;  // byte 4: non-zero marks pixel shift on most bodies
};

/// Crop area of the sensor image (maker-note 0x0045); zero width means "none given".
struct CropArea {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

/// The decoder parameters of record 0x0096 (version, predictors, curve).
struct NikonDecoderParams {
  bool present = false;
  std::uint8_t version0 = 0;  // 0x46 lossless, 0x44 lossy
  std::uint8_t version1 = 0;
  std::array<std::uint16_t, 4> predictors{};  // even row col 0/1, odd row col 0/1
  std::uint16_t curveSize = 0;
};

/// What the maker note says to the engine; fields the note lacks keep their defaults.
struct MakerNoteFields {
  bool nikon = false;  // a "Nikon\0" note with an embedded TIFF header
  double whiteBalanceRed = 1.0;
  double whiteBalanceBlue = 1.0;
  bool hasBlackLevel = false;
  std::array<std::uint16_t, 4> blackLevel14{};  // RGGB, 14-bit units as stored
  CropArea crop;
  BurstRecord burst;
  int nefCompression = -1;  // 0x0051 bytes 10-11 or 0x0093; -1 = not given
  NikonDecoderParams decoder;
};

/// The burst record in `record` (its first 16 bytes count).
BurstRecord decodeBurstRecord(tiff::ByteView record, tiff::ByteOrder order);

/// The pixel-shift record in `record` (its first 28 bytes count).
PixelShiftRecord decodePixelShiftRecord(tiff::ByteView record);

/// Decodes one entry of the maker note's directory into `fields` when it is a record the
/// engine reads; other entries and invalid values leave `fields` as it was.
void decodeEngineRecord(const tiff::TiffEntry& entry, tiff::ByteOrder order,
                        MakerNoteFields& fields);

}  // namespace zelvatrin::nef_metadata
