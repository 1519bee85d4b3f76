/*
 * Turns a commit journal into line-based text and back; the parser is strict, so any text the
 * formatter could not have produced is refused. writeCommitJournals puts the same text beside each
 * output by writing a temporary file and then moving it over the journal's name. readCommitJournal
 * parses only a regular file of bounded size. removeCommitJournals clears the journal and any
 * leftover temporary for each output.
 */
#include "app/commit_journal.h"

#include <charconv>
#include <cstdio>

#include "app/output_side_files.h"
#include "platform/binary_file.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

constexpr std::string_view kHeader = "zelvatrin commit journal 1";
// The parser refuses a ninth output line, so a parsed journal holds one to eight outputs.
constexpr std::size_t kMostOutputs = 8;
// readWhole refuses any journal larger than this without reading it; a zero size is refused as
// well.
constexpr std::size_t kLongestJournal = 64 * 1024;

// Splits off the text up to the next line feed; false when there is none.
bool nextLine(std::string_view& text, std::string_view& line) {
  // A last line without a line feed is never returned; parseCommitJournal then finds text left
  // over and refuses it, so a journal cut off mid-line is rejected.
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// Reads one unsigned decimal followed by a space from the front of `line`.
bool takeNumber(std::string_view& line, std::uint64_t& value) {
  // from_chars takes no sign or leading space and fails past the uint64 range; for example "12 34
  // ..." yields 12 and leaves "34 ...".
  const auto result = std::from_chars(line.data(), line.data() + line.size(), value);
  if (result.ec != std::errc() || result.ptr == line.data()) return false;
  line.remove_prefix(static_cast<std::size_t>(result.ptr - line.data()));
  if (line.empty() || line.front() != ' ') return false;
  line.remove_prefix(1);
  return true;
}

bool takeFlag(std::string_view line, std::string_view name, std::string_view no,
              std::string_view yes, bool& value) {
  // The word must follow the name exactly: "phase undo" sets true, while "phase undone" or "phase
  // undo" is refused.
  if (line.substr(0, name.size()) != name) return false;
  const std::string_view word = line.substr(name.size());
  if (word != no && word != yes) return false;
  value = word == yes;
  return true;
}

bool readWhole(const std::string& path, std::string& text) {
  const BinaryFile file = openBinaryFile(path);
  if (!file) return false;
  const std::int64_t size = binaryFileSize(file.get());
  // The size test runs before the buffer is resized, so an oversized file is never allocated for.
  if (size <= 0 || static_cast<std::uint64_t>(size) > kLongestJournal) return false;
  text.resize(static_cast<std::size_t>(size));
  return binaryFileReadAt(file.get(), 0, text.data(), text.size());
}

}  // namespace

std::string formatCommitJournal(const CommitJournal& journal) {
  std::string text(kHeader);
  text += journal.undoing ? "\nphase undo\n" : "\nphase commit\n";
  text += journal.replaceExisting ? "replace yes\n" : "replace no\n";
  for (std::size_t i = 0; i < journal.outputs.size(); ++i) {
    // staged is read at the same index as outputs, so it must hold at least as many entries.
    const FileIdentity& id = journal.staged[i];
    // The path goes last and unquoted; the parser takes the rest of the line as the path, so
    // spaces inside it survive.
    text += "output " + std::to_string(id.device) + " " + std::to_string(id.index) + " " +
            std::to_string(id.size) + " " + journal.outputs[i] + "\n";
  }
  return text;
}

std::optional<CommitJournal> parseCommitJournal(std::string_view text) {
  CommitJournal journal;
  std::string_view line;
  if (!nextLine(text, line) || line != kHeader) return std::nullopt;
  if (!nextLine(text, line) || !takeFlag(line, "phase ", "commit", "undo", journal.undoing)) {
    return std::nullopt;
  }
  if (!nextLine(text, line) || !takeFlag(line, "replace ", "no", "yes", journal.replaceExisting)) {
    return std::nullopt;
  }
  while (nextLine(text, line)) {
    constexpr std::string_view kOutput = "output ";
    if (line.substr(0, kOutput.size()) != kOutput || journal.outputs.size() == kMostOutputs) {
      return std::nullopt;
    }
    line.remove_prefix(kOutput.size());
    FileIdentity id;
    // A line that ends right after the size has no path and is refused.
    if (!takeNumber(line, id.device) || !takeNumber(line, id.index) || !takeNumber(line, id.size) ||
        line.empty()) {
      return std::nullopt;
    }
    journal.staged.push_back(id);
    journal.outputs.emplace_back(line);
  }
  // Leftover text means the last line had no line feed.
  if (!text.empty() || journal.outputs.empty()) return std::nullopt;
  return journal;
}

bool writeCommitJournals(const CommitJournal& journal) {
  const std::string text = formatCommitJournal(journal);
  for (const auto& output : journal.outputs) {
    const std::string target = sideFilesOf(output).journal;
    const std::string temporary = target + ".tmp";
    // A temporary left by a killed run is removed first, so the write starts from no file.
    removeFileOrLink(pathFromUtf8(temporary));
    if (!writeNewFileDurably(pathFromUtf8(temporary), text)) return false;
    // Only a fully written temporary is moved onto the journal's name, so a half-written text
    // never carries that name.
    if (!moveFileReplacing(pathFromUtf8(temporary), pathFromUtf8(target))) {
      removeFile(pathFromUtf8(temporary));
      return false;
    }
  }
  // A failure partway returns at once, leaving the new journal beside the earlier outputs.
  return true;
}

std::optional<CommitJournal> readCommitJournal(const std::string& output, bool& present) {
  const std::string path = sideFilesOf(output).journal;
  // present is set before the type check, so a directory at that path counts as present but yields
  // nothing.
  present = entryKind(pathFromUtf8(path)) != EntryKind::None;
  std::string text;
  if (!present || entryKind(pathFromUtf8(path)) != EntryKind::Regular || !readWhole(path, text)) {
    return std::nullopt;
  }
  return parseCommitJournal(text);
}

void removeCommitJournals(const std::vector<std::string>& outputs) {
  for (const auto& output : outputs) {
    const std::string journal = sideFilesOf(output).journal;
    removeFileOrLink(pathFromUtf8(journal));
    // The temporary is removed as well, in case a write was interrupted before its move.
    removeFileOrLink(pathFromUtf8(journal + ".tmp"));
  }
}

}  // namespace zelvatrin
