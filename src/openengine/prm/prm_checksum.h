#pragma once
// The checksum of prm.bin's body, header-only so that the host's damage check before it
// loads an engine and the engine's own reader agree without linking each other.

#include <cstdint>
#include <string_view>

namespace zelvatrin::openengine {

/// FNV-1a 64-bit hash of `bytes`.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace zelvatrin::openengine
