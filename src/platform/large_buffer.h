#pragma once
// Frame-sized buffers (tens of megabytes to a gigabyte) are touched page by page when first
// written; where the system offers large pages on request, asking for them spares most of
// those page faults. A hint only: nothing changes where it is not taken.

#include <cstddef>

namespace zelvatrin {

/// Asks for large pages behind the `bytes` bytes at `data`, before they are first written.
void adviseLargePages(void* data, std::size_t bytes) noexcept;

}  // namespace zelvatrin
