/*
 * Puts staged files in place as their outputs in one all-or-nothing step, and settles such a step
 * that a killed run left half done. commitOutputs records each output with its staged file's
 * identity in a journal, moves any old outputs aside, then moves each staged file in. Any failure
 * runs undo, which takes back each new file (recognised by identity), returns each aside file and
 * drops the journals. settleInterruptedCommit reuses moveAside and moveIn, both of which succeed
 * without acting when their step is already done.
 */
#include "app/output_commit.h"

#include <cerrno>

#include "app/output_side_files.h"
#include "platform/file_guard.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

EntryKind kindAt(const std::string& path) { return entryKind(pathFromUtf8(path)); }

bool move(const std::string& from, const std::string& to, int& errorCode) {
  return moveFileNoReplace(pathFromUtf8(from), pathFromUtf8(to), errorCode);
}

// A file counts as new only if its identity equals the staged file's, not just its name or
// content. A missing file is never new.
bool isNewFile(const std::string& path, const FileIdentity& staged) {
  const auto identity = fileIdentity(pathFromUtf8(path));
  return identity && *identity == staged;
}

// Takes every new file out again and puts back what was moved aside. Best effort: each
// step that fails leaves its files where they are, never removes one.
void undo(CommitJournal& journal) {
  // The journal is marked undoing before anything moves, so a kill during the undo makes the next
  // run undo rather than finish.
  journal.undoing = true;
  writeCommitJournals(journal);
  int ignored = 0;
  for (std::size_t i = 0; i < journal.outputs.size(); ++i) {
    const std::string& output = journal.outputs[i];
    const OutputSideFiles side = sideFilesOf(output);
    if (isNewFile(output, journal.staged[i])) move(output, side.staged, ignored);
    // The aside file goes back only into an empty slot, so a file another process put there is not
    // replaced.
    if (kindAt(side.aside) != EntryKind::None && kindAt(output) == EntryKind::None) {
      move(side.aside, output, ignored);
    }
  }
  removeCommitJournals(journal.outputs);
}

CommitResult failed(CommitJournal& journal, CommitResult::Kind kind, const std::string& output,
                    int errorCode) {
  undo(journal);
  return CommitResult{kind, output, errorCode};
}

// Moves output `i` aside when something is there; only regular files and links are moved.
bool moveAside(const CommitJournal& journal, std::size_t i, int& errorCode) {
  const std::string& output = journal.outputs[i];
  const EntryKind kind = kindAt(output);
  // The output can already be the new file when settling a commit that got past this step.
  if (kind == EntryKind::None || isNewFile(output, journal.staged[i])) return true;
  if (kind != EntryKind::Regular && kind != EntryKind::Link) {
    // Directories, devices and other kinds that are not files or links are refused, and the caller
    // undoes the commit.
    errorCode = EISDIR;
    return false;
  }
  return move(output, sideFilesOf(output).aside, errorCode);
}

// Moves staged file `i` onto its output unless it is there already.
bool moveIn(const CommitJournal& journal, std::size_t i, int& errorCode) {
  const std::string& output = journal.outputs[i];
  if (isNewFile(output, journal.staged[i])) return true;
  return move(sideFilesOf(output).staged, output, errorCode);
}

void removeAsides(const std::vector<std::string>& outputs) {
  for (const auto& output : outputs) removeFileOrLink(pathFromUtf8(sideFilesOf(output).aside));
}

}  // namespace

CommitResult commitOutputs(const std::vector<std::string>& outputs, bool replaceExisting) {
  CommitJournal journal;
  journal.replaceExisting = replaceExisting;
  journal.outputs = outputs;
  for (const auto& output : outputs) {
    const auto staged = fileIdentity(pathFromUtf8(sideFilesOf(output).staged));
    if (!staged) return CommitResult{CommitResult::Kind::Failed, output, ENOENT};
    if (!replaceExisting && kindAt(output) != EntryKind::None) {
      return CommitResult{CommitResult::Kind::OutputAppeared, output, EEXIST};
    }
    journal.staged.push_back(*staged);
  }
  // A single new output without an old one goes in with one rename: nothing to journal.
  const bool journalled = outputs.size() > 1 || kindAt(outputs.front()) != EntryKind::None;
  if (journalled && !writeCommitJournals(journal)) {
    removeCommitJournals(outputs);
    return CommitResult{CommitResult::Kind::Failed, outputs.front(), errno != 0 ? errno : EIO};
  }
  int errorCode = 0;
  // Without replaceExisting nothing is moved aside. An output that appears after the first check
  // makes moveIn fail with EEXIST, which is reported as OutputAppeared.
  for (std::size_t i = 0; replaceExisting && i < outputs.size(); ++i) {
    if (!moveAside(journal, i, errorCode)) {
      return failed(journal, CommitResult::Kind::Failed, outputs[i], errorCode);
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!moveIn(journal, i, errorCode)) {
      const auto kind =
          errorCode == EEXIST ? CommitResult::Kind::OutputAppeared : CommitResult::Kind::Failed;
      return failed(journal, kind, outputs[i], errorCode);
    }
  }
  // Journals go before the aside files, so a kill here leaves only aside files, which the next
  // claim removes as leftovers.
  removeCommitJournals(outputs);
  removeAsides(outputs);
  return CommitResult{};
}

bool settleInterruptedCommit(CommitJournal journal) {
  // A commit that was already being undone is never finished.
  bool finishable = !journal.undoing;
  for (std::size_t i = 0; finishable && i < journal.outputs.size(); ++i) {
    const std::string& output = journal.outputs[i];
    // Each output's new file must be either in place or still staged.
    finishable = isNewFile(output, journal.staged[i]) ||
                 isNewFile(sideFilesOf(output).staged, journal.staged[i]);
  }
  int errorCode = 0;
  for (std::size_t i = 0; finishable && i < journal.outputs.size(); ++i) {
    // Each output's slot must be clear: moved aside (with replace), empty, or already holding the
    // new file.
    finishable = (journal.replaceExisting && moveAside(journal, i, errorCode)) ||
                 kindAt(journal.outputs[i]) == EntryKind::None ||
                 isNewFile(journal.outputs[i], journal.staged[i]);
  }
  for (std::size_t i = 0; finishable && i < journal.outputs.size(); ++i) {
    finishable = moveIn(journal, i, errorCode);
  }
  if (!finishable) {
    undo(journal);
    return false;
  }
  removeCommitJournals(journal.outputs);
  removeAsides(journal.outputs);
  return true;
}

}  // namespace zelvatrin
