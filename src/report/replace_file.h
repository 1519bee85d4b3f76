#pragma once

#include <string_view>

namespace zelvatrin {

/// Replaces the whole file at `targetUtf8` with `contents` through "<target>.tmp" and a
/// rename (MoveFileExW on Windows), falling back to writing the target directly when the
/// rename fails. Silent; an empty target does nothing.
void replaceFileContents(std::string_view targetUtf8, std::string_view contents);

}  // namespace zelvatrin
