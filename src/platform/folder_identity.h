#pragma once
// Which folder a path names, whatever links or spellings lead to it: the device and the
// file number (inode; volume serial and file index on Windows).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelvatrin {

struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator<(const FolderIdentity& other) const {
    return device != other.device ? device < other.device : file < other.file;
  }
};

/// The identity of the folder at `path` (links followed); nothing when it cannot be read.
std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path);

}  // namespace zelvatrin
