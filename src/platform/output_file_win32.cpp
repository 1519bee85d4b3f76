/*
 * Opens a file through _wfopen with the path's wide characters, reporting EIO when a failure
 * leaves errno at zero.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>

namespace zelvatrin {

std::FILE* openFileForWriting(const std::filesystem::path& path, int& errorCode) {
  errno = 0;
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  errorCode = file == nullptr ? (errno != 0 ? errno : EIO) : 0;
  return file;
}

}  // namespace zelvatrin
