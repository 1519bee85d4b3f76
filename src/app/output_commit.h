#pragma once
// Putting a merge's staged files in place as its outputs: all of them or none, whether the
// commit fails or the process is killed half-way (the journal lets the next run settle it).

#include <string>
#include <vector>

#include "app/commit_journal.h"

namespace zelvatrin {

struct CommitResult {
  enum class Kind { Committed, OutputAppeared, Failed };
  Kind kind = Kind::Committed;
  std::string output;  // the output that appeared or could not be put in place
  int errorCode = 0;   // errno-style, for Failed
};

/// Moves the staged file of every output onto it. With `replaceExisting` an existing output
/// is moved aside first and removed once every new one is in; without it an output that
/// exists makes the whole commit an OutputAppeared, and nothing is replaced. On any failure
/// every output is as it was before and the staged files are back in their place.
CommitResult commitOutputs(const std::vector<std::string>& outputs, bool replaceExisting);

/// Settles the commit a dead run left in `journal` (every output of it locked by the
/// caller): finished when every new file is still there and nothing stands in the way,
/// undone otherwise. Returns true when it was finished.
bool settleInterruptedCommit(CommitJournal journal);

}  // namespace zelvatrin
