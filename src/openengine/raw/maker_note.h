#pragma once
// The Nikon maker note fields the open engine uses: white balance, black level, crop,
// compression kind, burst record and the lossless decoder's parameters.

#include <array>
#include <cstdint>
#include <string>

#include "tiff/byte_view.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// The decoder parameters of record 0x0096 (version, predictors, curve).
struct NikonDecoderParams {
  bool present = false;
  std::uint8_t version0 = 0;               // 0x46 lossless, 0x44 lossy
  std::uint8_t version1 = 0;
  std::array<std::uint16_t, 4> predictors{};  // even row col 0/1, odd row col 0/1
  std::uint16_t curveSize = 0;
};

/// What the maker note says; fields the note lacks keep their defaults.
struct MakerNoteFields {
  bool nikon = false;                       // a "Nikon\0" note with an embedded TIFF header
  double whiteBalanceRed = 1.0;
  double whiteBalanceBlue = 1.0;
  bool hasBlackLevel = false;
  std::array<std::uint16_t, 4> blackLevel14{};  // RGGB, 14-bit units as stored
  CropArea crop;
  BurstRecord burst;
  int nefCompression = -1;                  // 0x0051 bytes 10-11 or 0x0093; -1 = not given
  NikonDecoderParams decoder;
};

/// Parses the maker note value `note` (the bytes of EXIF tag 0x927C); false with `error`
/// naming the record and its offset when the note's own directory is damaged. A note that
/// is not in Nikon's embedded-TIFF form is not an error: `fields.nikon` stays false.
bool parseMakerNote(tiff::ByteView note, MakerNoteFields& fields, std::string& error);

}  // namespace zelvatrin::openengine
