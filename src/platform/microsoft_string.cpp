/*
 * Builds, checks, reads and frees strings laid out in the memory shape of a Microsoft STL
 * std::string, with its heap blocks obtained through microsoftRuntimeAllocate and
 * microsoftRuntimeFree. A capacity equal to kMicrosoftInlineCapacity means the text lies in
 * storage. A larger capacity means storage holds a pointer to a heap buffer, and at the big
 * threshold that buffer is over-allocated and aligned, with its block's address kept just below
 * it. An object from elsewhere should pass microsoftStringFault before microsoftStringText or
 * destroyMicrosoftString reads its pointer.
 */
#include "platform/microsoft_string.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zelvatrin {
namespace {

// The heap pointer is kept as raw bytes in storage, so memcpy reads it without aliasing trouble.
char* longText(const MicrosoftString& object) {
  char* text = nullptr;
  std::memcpy(&text, object.storage, sizeof text);
  return text;
}

void makeEmpty(MicrosoftString& object) {
  std::memset(object.storage, 0, sizeof object.storage);
  object.size = 0;
  object.capacity = kMicrosoftInlineCapacity;
}

// The +1 counts the terminator, which is part of the allocation.
bool isBig(std::size_t capacity) { return capacity + 1 >= kMicrosoftBigAllocationBytes; }

// The block a long buffer was allocated as: below a big buffer lies the block's address.
std::uintptr_t blockOf(const char* text, std::size_t capacity) {
  // Small buffers were allocated at the text itself, so the text address is the block.
  if (!isBig(capacity)) return reinterpret_cast<std::uintptr_t>(text);
  std::uintptr_t block = 0;
  std::memcpy(&block, text - sizeof block, sizeof block);
  return block;
}

// A big buffer starts 32-aligned at least 8 bytes into a block with 39 bytes of room.
char* allocateBig(std::size_t bytes) {
  void* block = microsoftRuntimeAllocate(bytes + kMicrosoftBigAllocationSlack);
  if (block == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  // Rounding A plus the slack down to the alignment keeps the text inside the block, with room
  // below it for the saved address.
  const std::uintptr_t text = (address + kMicrosoftBigAllocationSlack) &
                              ~static_cast<std::uintptr_t>(kMicrosoftBigAllocationAlignment - 1);
  std::memcpy(reinterpret_cast<void*>(text - sizeof address), &address, sizeof address);
  return reinterpret_cast<char*>(text);
}

}  // namespace

bool buildMicrosoftString(MicrosoftString& object, std::string_view text) {
  makeEmpty(object);
  // makeEmpty zeroed storage first, so the bytes after short text are already zero.
  if (text.size() <= kMicrosoftInlineCapacity) {
    std::memcpy(object.storage, text.data(), text.size());
    object.size = text.size();
    return true;
  }
  // This bound keeps size + 1 from overflowing and matches the capacity limit microsoftStringFault
  // enforces.
  if (text.size() > std::numeric_limits<std::size_t>::max() / 2) return false;
  const std::size_t bytes = text.size() + 1;
  char* buffer =
      isBig(text.size()) ? allocateBig(bytes) : static_cast<char*>(microsoftRuntimeAllocate(bytes));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  std::memcpy(object.storage, &buffer, sizeof buffer);
  object.size = text.size();
  // Capacity equals size exactly: no spare room is reserved.
  object.capacity = text.size();
  return true;
}

std::string microsoftStringFault(const MicrosoftString& object) {
  // Each check only relies on what the earlier ones have ruled out, so the pointer is read only
  // once capacity says the text is long.
  if (object.capacity < kMicrosoftInlineCapacity) return "capacity below the inline 15";
  if (object.size > object.capacity) return "size beyond the capacity";
  if (object.capacity == kMicrosoftInlineCapacity) return "";
  if (object.capacity > std::numeric_limits<std::size_t>::max() / 2) return "capacity too large";
  const char* text = longText(object);
  if (text == nullptr) return "no buffer";
  if (!isBig(object.capacity)) return "";
  // The Microsoft STL stops the process on any other gap; refusing keeps the caller alive.
  const std::uintptr_t gap =
      reinterpret_cast<std::uintptr_t>(text) - blockOf(text, object.capacity);
  // The gap must leave room for the saved address and stay within the slack allocateBig adds.
  if (gap < sizeof(std::uintptr_t) || gap > kMicrosoftBigAllocationSlack)
    return "big-allocation header out of range";
  return "";
}

std::string_view microsoftStringText(const MicrosoftString& object) {
  if (object.capacity == kMicrosoftInlineCapacity)
    return {reinterpret_cast<const char*>(object.storage), object.size};
  return {longText(object), object.size};
}

void destroyMicrosoftString(MicrosoftString& object) {
  if (object.capacity > kMicrosoftInlineCapacity) {
    // Frees the block, not the text address, because big buffers start past their block; makeEmpty
    // afterwards makes a second destroy a no-op.
    microsoftRuntimeFree(reinterpret_cast<void*>(blockOf(longText(object), object.capacity)));
  }
  makeEmpty(object);
}

}  // namespace zelvatrin
