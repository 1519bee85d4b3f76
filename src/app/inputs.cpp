#include "app/inputs.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

struct FolderEntry {
  std::string name;  // UTF-8 file name, the sort key
  std::filesystem::path path;
};

// Byte-wise on unsigned values, so the order is by code point and case-sensitive:
// "B.nef" before "a.NEF", "IMG_10" before "IMG_9".
bool byNameBytes(const FolderEntry& left, const FolderEntry& right) {
  return std::lexicographical_compare(
      left.name.begin(), left.name.end(), right.name.begin(), right.name.end(),
      [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

// An unreadable folder yields no frames: only a folder that is not there is an error.
std::vector<std::string> folderFrames(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::vector<FolderEntry> kept;
  for (const auto& entry : enumerateDirectory(folder, ignored)) {
    if (statusType(entry) != FileType::Regular || !hasNefExtension(entry)) continue;
    kept.push_back({pathToUtf8(entry.filename()), entry});
  }
  std::sort(kept.begin(), kept.end(), byNameBytes);
  std::vector<std::string> frames;
  frames.reserve(kept.size());
  for (const auto& entry : kept) frames.push_back(pathToUtf8(absoluteForm(entry.path)));
  return frames;
}

InputCollection failed(Outcome outcome) {
  InputCollection result;  // nothing is handed on partly collected
  result.failure = std::move(outcome);
  return result;
}

void stripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

void stripByteOrderMark(std::string& line) {
  if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
}

}  // namespace

bool hasNefExtension(const std::filesystem::path& path) {
  std::string extension = pathToUtf8(path.filename().extension());
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".nef";
}

bool readInputList(const std::string& listPath, std::vector<std::string>& namedInputs,
                   std::string& error) {
  std::ifstream file(pathFromUtf8(listPath), std::ios::binary);
  if (!file) {
    error = "Failed to open --input-list file: " + listPath;
    return false;
  }
  std::string line;
  bool firstLine = true;
  while (std::getline(file, line, '\n')) {
    stripLineEnd(line);
    if (firstLine) stripByteOrderMark(line);
    firstLine = false;
    if (!line.empty()) namedInputs.push_back(line);
  }
  return true;
}

InputCollection collectInputs(const CommandLineOptions& options) {
  InputCollection result;
  if (!options.inputDir.empty()) {
    const std::filesystem::path folder = pathFromUtf8(options.inputDir);
    if (!isDirectory(folder)) return failed(outcomeInputFolderMissing(options.inputDir));
    result.inputs = folderFrames(folder);
  }

  std::vector<std::string> named;
  if (!options.inputList.empty()) {
    std::string error;
    if (!readInputList(options.inputList, named, error)) {
      return failed(outcomeInputListUnreadable(error));
    }
  }
  named.insert(named.end(), options.inputs.begin(), options.inputs.end());

  // Any existing file is taken here, whatever its name: the inspection judges its content.
  for (const auto& input : named) {
    const std::filesystem::path path = pathFromUtf8(input);
    if (statusType(path) != FileType::Regular) return failed(outcomeInputFrameNotFound(input));
    result.inputs.push_back(pathToUtf8(absoluteForm(path)));
  }
  return result;
}

}  // namespace zelvatrin
