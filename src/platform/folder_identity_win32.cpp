/*
 * Opens the path with no access rights, only to read the volume serial and the 64-bit file index
 * that identify it, and closes the handle before returning.
 */
#include <windows.h>

#include "platform/folder_identity.h"

namespace zelvatrin {

std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders; a junction or link is followed to its target.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL ok = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  // A failed information query also gives nothing; the handle is already closed by then.
  if (!ok) return std::nullopt;
  // The index is joined high half first, so high 1 and low 2 give 2^32 + 2.
  return FolderIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace zelvatrin
