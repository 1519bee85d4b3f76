/*
 * Gives the Windows versions of the guarded file operations, built on CreateFileW flags and file
 * attributes instead of POSIX calls. Win32 error codes are turned into the errno values the header
 * promises, so callers test EEXIST the same way on both platforms. A new file is opened as a
 * handle and then wrapped, first as a C runtime descriptor and then as a FILE stream, and it is
 * removed if either wrap fails. The lock keeps its file open without sharing and with
 * delete-on-close, so that one handle both keeps other processes out and removes the file.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/file_guard.h"

namespace zelvatrin {
namespace {

// Both "exists" codes map to EEXIST, the value callers of createNewFileForWriting and
// moveFileNoReplace test for; any code not listed becomes EIO.
int errnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

// Other openers may still read, write or delete the file meanwhile; only the lock handle refuses
// all sharing.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

EntryKind entryKind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::None
                                                                          : EntryKind::Unknown;
  }
  // This is checked before the folder bit, so a link to a folder reports Link, not Directory.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return EntryKind::Regular;
}

std::FILE* createNewFileForWriting(const std::filesystem::path& path, int& errorCode) {
  // CREATE_NEW fails on any existing name, a link included; the flag keeps a link that
  // appears meanwhile from being followed.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errorCode = errnoFromLastError();
    return nullptr;
  }
  // On success the descriptor owns the handle, so from here on closing the descriptor or the
  // stream also closes the handle.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    errorCode = EIO;
    CloseHandle(handle);
    // This call created the name, so deleting it leaves the folder as it was before.
    DeleteFileW(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    errorCode = EIO;
    _close(fd);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  errorCode = 0;
  return file;
}

bool moveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       int& errorCode) {
  // Without MOVEFILE_REPLACE_EXISTING an occupied `to` makes the move fail, and without
  // MOVEFILE_COPY_ALLOWED so does a move to another volume; write-through returns only once the
  // move is on disk.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
  errorCode = errnoFromLastError();
  return false;
}

bool removeFileOrLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Unreadable attributes count as success only when nothing is there, so an access error gives
  // false.
  if (attributes == INVALID_FILE_ATTRIBUTES) return entryKind(path) == EntryKind::None;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link to a folder is removed as a folder entry; its target is not touched.
  if (link && folder) return RemoveDirectoryW(path.c_str()) != 0;
  // Plain folders and devices stay, as the header promises.
  if (folder || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return false;
  return DeleteFileW(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  // Zero access rights are enough to read metadata. The reparse flag opens a link itself, whose
  // attribute then rejects it, and backup semantics lets a folder open so its attribute rejects it
  // too.
  HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (!known || (information.dwFileAttributes & kNotAFile) != 0) return std::nullopt;
  const auto high = [](DWORD upper, DWORD lower) {
    return (static_cast<std::uint64_t>(upper) << 32) | lower;
  };
  // The 32-bit volume serial is widened into `device`, and the index and size halves are joined
  // high first.
  return FileIdentity{information.dwVolumeSerialNumber,
                      high(information.nFileIndexHigh, information.nFileIndexLow),
                      high(information.nFileSizeHigh, information.nFileSizeLow)};
}

bool writeNewFileDurably(const std::filesystem::path& path, const std::string& bytes) {
  int errorCode = 0;
  std::FILE* file = createNewFileForWriting(path, errorCode);
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fflush(file) == 0 && written;
  // _commit flushes the descriptor's data to the disk, as fsync does on POSIX; each step still
  // runs after an earlier one fails, because the call comes before `&& written`.
  written = _commit(_fileno(file)) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written) DeleteFileW(path.c_str());
  return written;
}

ExclusiveLock::~ExclusiveLock() {
  // The handle was opened to delete its file on close, which also happens when the
  // process dies.
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

ExclusiveLock::State ExclusiveLock::tryLock(const std::filesystem::path& lockFile) {
  if (held()) return State::Held;
  // Share mode 0 makes any other open of this file fail with a sharing violation while the handle
  // lives. OPEN_ALWAYS reuses a file a crashed holder left, and delete-on-close removes it when
  // the handle closes.
  HANDLE handle = CreateFileW(
      lockFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Access denied also means a read-only folder, where the run goes on unlocked and
    // meets the write error itself.
    return GetLastError() == ERROR_SHARING_VIOLATION ? State::Busy : State::Unavailable;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  file_ = lockFile;
  return State::Held;
}

}  // namespace zelvatrin
