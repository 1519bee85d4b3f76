/*
 * Walks a folder, and its subfolders when asked, collecting .NEF files and their metadata into a
 * FolderScan. scanFolder checks the root and then runs walkFolder with one Walk that every
 * recursive call shares. It holds the options, the stop flag, the set of folder identities already
 * listed and the growing result. The frames are then sorted by display name. A folder reached a
 * second time through a link is skipped, and a stop request is checked before each folder and each
 * entry.
 */
#include "bursts/burst_scan.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/folder_identity.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

// Deep enough for any card or archive layout, shallow enough to end a link loop.
constexpr int kMaxDepth = 16;

struct Walk {
  bool recursive = false;
  const std::atomic<bool>* stop = nullptr;
  std::set<FolderIdentity> visited;  // a link back up (self -> .) leads to a folder seen
  FolderScan scan;
  bool stopped() const { return stop != nullptr && stop->load(); }
};

void walkFolder(Walk& walk, const std::filesystem::path& folder, const std::string& prefix,
                int depth) {
  if (walk.stopped()) return;
  // A folder whose identity cannot be read is still listed: only a loop needs the answer.
  if (const auto identity = folderIdentity(folder);
      identity && !walk.visited.insert(*identity).second)
    return;
  std::error_code error;
  std::vector<std::filesystem::path> entries = enumerateDirectory(folder, error);
  if (error) {
    const std::string text =
        "cannot read folder " + pathToUtf8(folder) + ": " + errorDescription(error);
    // Only an unreadable root is an error; an unreadable subfolder becomes a warning, and the walk
    // goes on with the next entry.
    if (depth == 0)
      walk.scan.error = text;
    else
      walk.scan.warnings.push_back(text);
    return;
  }
  // Sorted entries make the first path that reaches a linked folder, and so its display name, the
  // same on every run.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    if (walk.stopped()) return;
    const std::string name = pathToUtf8(entry.filename());
    const FileType type = statusType(entry);
    // At depth 16, subfolders are skipped without a warning, but files at that depth are still
    // read.
    if (type == FileType::Directory && walk.recursive && depth < kMaxDepth) {
      walkFolder(walk, entry, prefix + name + "/", depth + 1);
    } else if (type == FileType::Regular && hasNefExtension(name)) {
      ScannedFrame frame;
      frame.path = pathToUtf8(entry);
      frame.displayName = prefix + name;
      frame.folder = pathToUtf8(folder);
      frame.facts = inspectBurstFrame(frame.path);
      // Each file adds what the metadata reader read, summed over the whole walk.
      walk.scan.bytesRead += frame.facts.bytesRead;
      walk.scan.frames.push_back(std::move(frame));
    }
  }
}

}  // namespace

bool hasNefExtension(const std::string& utf8Name) {
  // Names shorter than '.nef' are rejected before the substring is taken. The last four bytes are
  // lowercased in ASCII, so 'a.NeF' passes and 'a.nefx' fails.
  if (utf8Name.size() < 4) return false;
  std::string extension = utf8Name.substr(utf8Name.size() - 4);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".nef";
}

FolderScan scanFolder(const std::string& utf8Folder, bool recursive,
                      const std::atomic<bool>* stop) {
  Walk walk;
  walk.recursive = recursive;
  walk.stop = stop;
  const std::filesystem::path folder = pathFromUtf8(utf8Folder);
  if (!isDirectory(folder)) {
    walk.scan.error = "folder not found: " + utf8Folder;
    return walk.scan;
  }
  walkFolder(walk, folder, "", 0);
  // A stop overwrites any root error, and the frames found before it are still returned.
  if (walk.stopped()) walk.scan.error = "cancelled";
  std::sort(
      walk.scan.frames.begin(), walk.scan.frames.end(),
      [](const ScannedFrame& a, const ScannedFrame& b) { return a.displayName < b.displayName; });
  return walk.scan;
}

}  // namespace zelvatrin::bursts
