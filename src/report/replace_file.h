#pragma once

#include <string>
#include <string_view>

namespace zelvatrin {

/// What replacing a file came to; `reason` says why it was not written.
struct FileReplaceResult {
  bool written = false;
  std::string reason;
};

/// Replaces the whole file at `targetUtf8` with `contents` through "<target>.tmp" and a
/// rename (MoveFileExW on Windows), falling back to writing the target directly when the
/// temporary file or the rename fails. When neither writes it, an existing target is
/// removed where the system allows, so no out-of-date file outlives the failure. Prints
/// nothing; an empty target does nothing and counts as written.
FileReplaceResult replaceFileContents(std::string_view targetUtf8, std::string_view contents);

}  // namespace zelvatrin
