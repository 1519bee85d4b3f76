#pragma once
// The open engine's parameter file prm.bin as host and engine both read it, header-only so
// that the host's damage check before it loads an engine and the engine's own reader agree
// without linking each other.
//
// Layout, little-endian: "ZPRM", u16 version, u16 zero, u32 body length, u64 FNV-1a of the
// body, then the body (its form is the engine's, openengine/prm/camera_params.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvatrin {

inline constexpr std::string_view kPrmMagic = "ZPRM";
inline constexpr std::size_t kPrmHeaderBytes = 20;
/// prm.bin is a few kilobytes; a file beyond this is not a sound one.
inline constexpr std::size_t kPrmMaxFileBytes = 1u << 20;

/// FNV-1a 64-bit hash of `bytes`.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

/// The little-endian value of `count` bytes of `bytes` from `at`; the caller keeps it in range.
constexpr std::uint64_t prmLittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

struct PrmHeader {
  std::uint16_t version = 0;
  std::uint64_t bodyLength = 0;
  std::uint64_t checksum = 0;
};

/// The header at the start of `bytes`; nothing when they do not start with a whole one.
constexpr std::optional<PrmHeader> readPrmHeader(std::string_view bytes) {
  if (bytes.size() < kPrmHeaderBytes || bytes.substr(0, kPrmMagic.size()) != kPrmMagic) {
    return std::nullopt;
  }
  return PrmHeader{static_cast<std::uint16_t>(prmLittleEndian(bytes, 4, 2)),
                   prmLittleEndian(bytes, 8, 4), prmLittleEndian(bytes, 12, 8)};
}

enum class PrmBodyFault { kNone, kLength, kChecksum };

/// How the body after the header of `bytes` disagrees with `header`: a length first, then
/// the checksum.
constexpr PrmBodyFault prmBodyFault(const PrmHeader& header, std::string_view bytes) {
  const std::string_view body = bytes.substr(kPrmHeaderBytes);
  if (header.bodyLength != body.size()) return PrmBodyFault::kLength;
  if (header.checksum != fnv1a64(body)) return PrmBodyFault::kChecksum;
  return PrmBodyFault::kNone;
}

/// True when `bytes` (the file's first kPrmMaxFileBytes + 1 at most) are the open engine's
/// parameter file, damaged: cut off, padded, too large or with a wrong checksum. A file of
/// any other form (another engine's own) is not judged.
constexpr bool prmFileDamaged(std::string_view bytes) {
  if (bytes.substr(0, kPrmMagic.size()) != kPrmMagic) return false;
  if (bytes.size() > kPrmMaxFileBytes) return true;
  const auto header = readPrmHeader(bytes);
  return !header || prmBodyFault(*header, bytes) != PrmBodyFault::kNone;
}

}  // namespace zelvatrin
