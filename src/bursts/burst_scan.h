#pragma once
// Finds the .NEF files of a folder (and, when asked, of its subfolders) and reads each
// one's metadata with the pre-flight reader: a few kilobytes per file.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bursts/burst_grouping.h"

namespace zelvatrin::bursts {

/// The frames found, in display-name order, with what reading them cost.
struct FolderScan {
  std::vector<ScannedFrame> frames;
  std::uint64_t bytesRead = 0;
  std::vector<std::string> warnings;  // subfolders that could not be read
  std::string error;                  // set when the folder itself cannot be listed
};

/// True for a name ending in ".nef" in any letter case.
bool hasNefExtension(const std::string& utf8Name);

/// Lists the folder at a UTF-8 path; `recursive` walks subfolders too (at most 16 deep),
/// each folder once however many links lead to it. When `stop` becomes true the walk ends
/// early with `error` set to "cancelled".
FolderScan scanFolder(const std::string& utf8Folder, bool recursive,
                      const std::atomic<bool>* stop = nullptr);

}  // namespace zelvatrin::bursts
