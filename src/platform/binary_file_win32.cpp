/*
 * Windows binary file access: paths become UTF-16 for _wfopen, and positions go through _fseeki64
 * and _ftelli64.
 */
#include "platform/binary_file.h"

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace zelvatrin {

void BinaryFileCloser::operator()(std::FILE* file) const noexcept {
  if (file != nullptr) std::fclose(file);
}

BinaryFile openBinaryFile(std::string_view utf8Path) {
  if (utf8Path.empty()) return {};
  const std::u16string wide = utf8ToWide(utf8Path);
  // An empty conversion result opens nothing.
  if (wide.empty()) return {};
  // Copies unit by unit; wchar_t is 16 bits on Windows, so each char16_t carries over unchanged.
  const std::wstring widePath(wide.begin(), wide.end());
  return BinaryFile(_wfopen(widePath.c_str(), L"rb"));
}

std::int64_t binaryFileSize(std::FILE* file) {
  // As on POSIX, the position is left at the end; reads seek for themselves.
  if (file == nullptr || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const __int64 size = _ftelli64(file);
  return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

bool binaryFileReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t length) {
  if (file == nullptr || offset < 0) return false;
  if (_fseeki64(file, offset, SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, length, file) == length;
}

}  // namespace zelvatrin
