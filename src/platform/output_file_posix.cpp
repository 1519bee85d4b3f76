/*
 * Opens a file with fopen and reports EIO when the call fails without setting errno.
 */
#include "platform/output_file.h"

#include <cerrno>

namespace zelvatrin {

std::FILE* openFileForWriting(const std::filesystem::path& path, int& errorCode) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  errorCode = file == nullptr ? (errno != 0 ? errno : EIO) : 0;
  return file;
}

}  // namespace zelvatrin
