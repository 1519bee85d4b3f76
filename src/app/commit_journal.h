#pragma once
// The record of a commit in progress, written beside every output before the first rename,
// so that a run killed between renames can be finished or undone by the next run on any of
// its outputs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_guard.h"

namespace zelvatrin {

struct CommitJournal {
  bool undoing = false;          // the commit failed and is being taken back
  bool replaceExisting = false;  // run with --force: old outputs were moved aside
  std::vector<std::string> outputs;
  std::vector<FileIdentity> staged;  // one per output: the new file, the same after its rename
};

/// The journal as text: a header line, the phase, the replace flag, then one line per
/// output with the staged file's identity and the output path (which holds no line break).
std::string formatCommitJournal(const CommitJournal& journal);

/// The journal in `text`; nothing when it is not one that formatCommitJournal wrote.
std::optional<CommitJournal> parseCommitJournal(std::string_view text);

/// Writes the journal beside every output (replacing an earlier one whole). False when one
/// could not be written.
bool writeCommitJournals(const CommitJournal& journal);

/// Reads the journal beside `output`: nothing when there is none or it cannot be read.
/// `present` tells whether a file was there at all (so a damaged one can be removed).
std::optional<CommitJournal> readCommitJournal(const std::string& output, bool& present);

/// Removes the journal beside every output of `journal`.
void removeCommitJournals(const std::vector<std::string>& outputs);

}  // namespace zelvatrin
