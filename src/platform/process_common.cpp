#include "platform/process.h"

namespace zelvatrin {

std::u16string readWithGrowingBuffer(
    const std::function<std::size_t(char16_t* buffer, std::size_t capacity)>& query) {
  constexpr std::size_t kFirstSize = 1024;
  constexpr std::size_t kLargestSize = 32768;
  for (std::size_t size = kFirstSize;; size *= 2) {
    std::u16string buffer(size, u'\0');
    const std::size_t length = query(buffer.data(), size);
    if (length == 0) return {};
    // A full buffer may mean a cut-off answer: try again with twice the room.
    if (length < size - 1 || size >= kLargestSize) {
      buffer.resize(length < size ? length : size);
      return buffer;
    }
  }
}

}  // namespace zelvatrin
