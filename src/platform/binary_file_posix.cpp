/*
 * POSIX binary file access through fseeko and ftello, whose off_t offsets carry the 64-bit
 * positions.
 */
#include "platform/binary_file.h"

#include <sys/types.h>

#include <cstdio>
#include <limits>

#include "platform/text.h"

namespace zelvatrin {

void BinaryFileCloser::operator()(std::FILE* file) const noexcept {
  if (file != nullptr) std::fclose(file);
}

BinaryFile openBinaryFile(std::string_view utf8Path) {
  if (utf8Path.empty()) return {};
  const auto path = pathFromUtf8(utf8Path);
  if (path.empty()) return {};
  return BinaryFile(std::fopen(path.c_str(), "rb"));
}

std::int64_t binaryFileSize(std::FILE* file) {
  // Leaves the position at the end; binaryFileReadAt always seeks first, so calls can come in any
  // order.
  if (file == nullptr || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

bool binaryFileReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t length) {
  if (file == nullptr || offset < 0) return false;
  // An offset beyond off_t's range is refused rather than narrowed to a wrong position.
  if (offset > static_cast<std::int64_t>(std::numeric_limits<off_t>::max())) return false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, length, file) == length;
}

}  // namespace zelvatrin
