#include <windows.h>

#include <string>

#include "platform/fs.h"
#include "platform/fs_text.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// The Windows errors that mean "nothing is there by that name".
bool meansNotFound(const std::error_code& error) {
  switch (error.value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return true;
    default: return false;
  }
}

FileType typeFromAttributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::Directory;
  return FileType::Regular;
}

// A reparse point (symbolic link, junction) counts as what it points to, so open it
// without FILE_FLAG_OPEN_REPARSE_POINT and ask the target's attributes.
FileType followedType(const std::filesystem::path& path, std::error_code& error) {
  HANDLE target =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    error = lastError();
    return meansNotFound(error) ? FileType::NotFound : FileType::Unknown;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(target, &information);
  if (!known) error = lastError();
  CloseHandle(target);
  if (!known) return FileType::Unknown;
  return typeFromAttributes(information.dwFileAttributes);
}

}  // namespace

FileType statusType(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (path.empty()) {
    error = std::error_code(ERROR_PATH_NOT_FOUND, std::system_category());
    return FileType::NotFound;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    error = lastError();
    return meansNotFound(error) ? FileType::NotFound : FileType::Unknown;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return followedType(path, error);
  }
  return typeFromAttributes(data.dwFileAttributes);
}

// GetFullPathNameW joins a relative path to the working directory and folds "." and
// ".." as text, without following links.
std::filesystem::path absoluteForm(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return {};
  full.resize(written);
  return std::filesystem::path(full);
}

// Errors from Win32 calls carry the system category and get the system's wording; the
// runtime's errno-style errors describe themselves.
std::string errorDescription(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return error.message();
  std::wstring wide(text, length);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.pop_back();  // the system ends its texts with a line break we do not want
  }
  return pathToUtf8(std::filesystem::path(wide));
}

std::error_code removeFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  return lastError();
}

// NTFS and FAT compare names without regard to letter case, as CompareStringOrdinal does.
bool samePathText(const std::filesystem::path& first, const std::filesystem::path& second) {
  const std::wstring& a = first.native();
  const std::wstring& b = second.native();
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) !=
         0;
}

}  // namespace zelvatrin
