#pragma once
// std::string as the Microsoft x64 STL lays it out in a release build, for engines built
// with Microsoft's compiler: 32 bytes, the text inline up to 15 bytes, else in a buffer
// that the Microsoft C runtime frees (into the process heap on Windows). Buffers of
// 4096 bytes or more carry the STL's big-allocation header: the block's real address in
// the 8 bytes below the text, which starts 8 to 39 bytes into the block.

#include <cstddef>

namespace zelvatrin {

/// The object itself. `storage` holds the text and its NUL while `capacity` is 15 (the
/// inline capacity), otherwise the address of a buffer of `capacity` + 1 bytes.
struct MicrosoftString {
  alignas(8) unsigned char storage[16];
  std::size_t size;
  std::size_t capacity;
};
static_assert(sizeof(MicrosoftString) == 32, "the Microsoft x64 layout is 32 bytes");

inline constexpr std::size_t kMicrosoftInlineCapacity = 15;
/// Buffers from this many bytes on (capacity + 1) use the big-allocation header.
inline constexpr std::size_t kMicrosoftBigAllocationBytes = 4096;
/// The header's fixed room: the stored block address plus the 32-byte alignment slack.
inline constexpr std::size_t kMicrosoftBigAllocationSlack = 39;
inline constexpr std::size_t kMicrosoftBigAllocationAlignment = 32;

}  // namespace zelvatrin
