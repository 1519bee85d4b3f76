#pragma once
// Tag numbers, field types and their sizes, and the fixed values the readers rely on.

#include <cstdint>

namespace zelvatrin::tiff {

inline constexpr std::uint16_t kNewSubfileType = 254;
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kModel = 272;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kSubIfds = 330;
inline constexpr std::uint16_t kExifIfd = 34665;
inline constexpr std::uint16_t kMakerNote = 0x927C;
inline constexpr std::uint16_t kInteropIfd = 0xA005;

/// EXIF capture settings.
inline constexpr std::uint16_t kExposureTime = 0x829A;
inline constexpr std::uint16_t kFNumber = 0x829D;
inline constexpr std::uint16_t kIso = 0x8827;
inline constexpr std::uint16_t kFocalLength = 0x920A;

/// Nikon maker-note records.
inline constexpr std::uint16_t kNikonWhiteBalance = 0x000C;
inline constexpr std::uint16_t kNikonBlackLevel = 0x003D;
inline constexpr std::uint16_t kNikonCropArea = 0x0045;
inline constexpr std::uint16_t kNikonCompressionRecord = 0x0051;
inline constexpr std::uint16_t kNikonBurstRecord = 0x0056;
inline constexpr std::uint16_t kNikonPixelShiftRecord = 0x005E;
inline constexpr std::uint16_t kNikonNefCompression = 0x0093;
inline constexpr std::uint16_t kNikonDecoderParams = 0x0096;

inline constexpr std::uint16_t kTypeByte = 1;
inline constexpr std::uint16_t kTypeAscii = 2;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;
inline constexpr std::uint16_t kTypeRational = 5;
inline constexpr std::uint16_t kTypeSignedByte = 6;
inline constexpr std::uint16_t kTypeUndefined = 7;
inline constexpr std::uint16_t kTypeSignedShort = 8;
inline constexpr std::uint16_t kTypeSignedLong = 9;
inline constexpr std::uint16_t kTypeSignedRational = 10;
inline constexpr std::uint16_t kTypeFloat = 11;
inline constexpr std::uint16_t kTypeDouble = 12;
inline constexpr std::uint16_t kTypeIfd = 13;

/// The size in bytes of one value of a field type; 0 for types no reader here knows.
constexpr std::uint32_t typeSize(std::uint16_t type) {
  switch (type) {
    case kTypeByte:
    case kTypeAscii:
    case kTypeSignedByte:
    case kTypeUndefined: return 1;
    case kTypeShort:
    case kTypeSignedShort: return 2;
    case kTypeLong:
    case kTypeSignedLong:
    case kTypeFloat:
    case kTypeIfd: return 4;
    case kTypeRational:
    case kTypeSignedRational:
    case kTypeDouble: return 8;
    default: return 0;
  }
}

/// Nikon's raw compression code; with three samples per pixel it marks a merged result.
inline constexpr std::uint32_t kCompressionNikonRaw = 34713;
inline constexpr std::uint32_t kPhotometricRgb = 2;
inline constexpr std::uint16_t kPhotometricCfa = 32803;

}  // namespace zelvatrin::tiff
