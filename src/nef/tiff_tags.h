#pragma once
// Tag numbers, field types and fixed values the inspection relies on.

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

/// Nikon maker-note records.
inline constexpr std::uint16_t kNikonBurstRecord = 0x0056;
inline constexpr std::uint16_t kNikonPixelShiftRecord = 0x005E;

inline constexpr std::uint16_t kTypeByte = 1;
inline constexpr std::uint16_t kTypeAscii = 2;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;
inline constexpr std::uint16_t kTypeRational = 5;
inline constexpr std::uint16_t kTypeUndefined = 7;
inline constexpr std::uint16_t kTypeIfd = 13;

/// Nikon's raw compression code; with three samples per pixel it marks a merged result.
inline constexpr std::uint32_t kCompressionNikonRaw = 34713;
inline constexpr std::uint32_t kPhotometricRgb = 2;

}  // namespace zelvatrin::tiff
