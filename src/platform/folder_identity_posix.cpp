/*
 * Identifies a folder by stat's device and inode, following links, so different paths to one
 * folder give equal identities.
 */
#include <sys/stat.h>

#include "platform/folder_identity.h"

namespace zelvatrin {

std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace zelvatrin
