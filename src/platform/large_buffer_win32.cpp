#include "platform/large_buffer.h"

namespace zelvatrin {

// Windows gives large pages only to processes holding the lock-pages privilege, and only
// through VirtualAlloc: ordinary heap buffers keep their small pages.
void adviseLargePages(void* /*data*/, std::size_t /*bytes*/) noexcept {}

}  // namespace zelvatrin
