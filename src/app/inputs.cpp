#include "app/inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/fs.h"
#include "platform/one_line_text.h"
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
// Collection stops once the folder holds more frames than the longest burst: the run
// ends with the count outcome whatever the rest holds, and a folder of millions of
// entries must not fill the memory first.
std::vector<std::string> folderFrames(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::vector<FolderEntry> kept;
  visitDirectory(folder, ignored, [&](const std::filesystem::path& entry) {
    if (statusType(entry) == FileType::Regular && hasNefExtension(entry)) {
      kept.push_back({pathToUtf8(entry.filename()), entry});
    }
    return kept.size() <= InputLimits::kMaxFolderFrames;
  });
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

std::string listLimitText() {
  return std::to_string(InputLimits::kMaxListBytes / (1024 * 1024)) + " MB";
}

// The reason, when there is one, follows the path: the plug-in shows the whole text.
bool listUnreadable(const std::string& listPath, const std::string& reason, std::string& error) {
  error = "Failed to open --input-list file: " + listPath;
  if (!reason.empty()) error += " (" + reason + ")";
  return false;
}

// Only a regular file is opened: a FIFO would wait for a writer and a device such as
// /dev/zero never ends. A missing file is left for the open to report.
std::string checkListFile(const std::filesystem::path& path) {
  std::error_code error;
  const FileType type = statusType(path, error);
  if (type == FileType::NotFound || type == FileType::Unknown) return "";
  if (type != FileType::Regular) return "not a regular file";
  const std::uintmax_t size = fileSize(path, error);
  if (error) return "its size cannot be read";
  if (size > InputLimits::kMaxListBytes) return "larger than " + listLimitText();
  return "";
}

// Lines end at line feeds; a last line without one counts. False past the entry limit.
bool splitListEntries(const std::string& bytes, std::vector<std::string>& entries) {
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    stripLineEnd(line);
    if (begin == 0) stripByteOrderMark(line);
    begin = end + 1;
    if (line.empty()) continue;
    if (entries.size() == InputLimits::kMaxListEntries) return false;
    entries.push_back(std::move(line));
  }
  return true;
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
  const std::filesystem::path path = pathFromUtf8(listPath);
  std::string refusal = checkListFile(path);
  std::string bytes;
  if (refusal.empty()) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return listUnreadable(listPath, "", error);
    // At most one byte past the limit is read: the file may have grown since its check.
    bytes.resize(static_cast<std::size_t>(InputLimits::kMaxListBytes + 1));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > InputLimits::kMaxListBytes) refusal = "larger than " + listLimitText();
  }
  if (!refusal.empty()) return listUnreadable(listPath, refusal, error);
  std::vector<std::string> entries;
  if (!splitListEntries(bytes, entries)) {
    return listUnreadable(
        listPath, "more than " + std::to_string(InputLimits::kMaxListEntries) + " entries", error);
  }
  namedInputs.insert(namedInputs.end(), std::make_move_iterator(entries.begin()),
                     std::make_move_iterator(entries.end()));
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
    // A list's line may hold control characters; the outcome's console line stays one line.
    if (statusType(path) != FileType::Regular) {
      return failed(outcomeInputFrameNotFound(oneLineText(input)));
    }
    result.inputs.push_back(pathToUtf8(absoluteForm(path)));
  }
  return result;
}

}  // namespace zelvatrin
