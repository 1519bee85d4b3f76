#include "app/output_claims.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/commit_journal.h"
#include "app/output_commit.h"
#include "app/output_side_files.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

std::string joined(const std::vector<std::string>& outputs) {
  std::string text;
  for (const auto& output : outputs) text += (text.empty() ? "" : ", ") + output;
  return text;
}

std::string settledNotice(bool finished, const std::vector<std::string>& outputs) {
  return finished
             ? "[WARN] Finished putting in place the outputs of a run that stopped half-way: " +
                   joined(outputs) + "\n"
             : "[WARN] Took back the outputs of a run that stopped half-way; the earlier "
               "files are back in place: " +
                   joined(outputs) + "\n";
}

// What an earlier run on `output` may have left: the staged file, an old output moved
// aside, a journal's temporary and the engine's own temporaries of either name.
void removeLeftovers(const std::string& output) {
  const OutputSideFiles side = sideFilesOf(output);
  removeFileOrLink(pathFromUtf8(side.staged));
  removeFileOrLink(pathFromUtf8(side.aside));
  removeFileOrLink(pathFromUtf8(side.journal + ".tmp"));
  const std::filesystem::path outputPath = pathFromUtf8(output);
  const std::string outputName = pathToUtf8(outputPath.filename());
  const std::string stagedName = pathToUtf8(pathFromUtf8(side.staged).filename());
  std::vector<std::filesystem::path> leftovers;
  std::error_code error;
  visitDirectory(outputPath.parent_path(), error, [&](const std::filesystem::path& entry) {
    const std::string name = pathToUtf8(entry.filename());
    if (isEngineTemporaryOf(name, outputName) || isEngineTemporaryOf(name, stagedName)) {
      leftovers.push_back(entry);
    }
    return true;
  });
  for (const auto& leftover : leftovers) removeFileOrLink(leftover);
}

}  // namespace

bool OutputClaims::holds(const std::string& output) const {
  return std::any_of(held_.begin(), held_.end(), [&](const std::string& held) {
    return namesSameFile(pathFromUtf8(held), pathFromUtf8(output));
  });
}

ClaimResult OutputClaims::claim(const std::string& output) {
  auto lock = std::make_unique<ExclusiveLock>();
  const ExclusiveLock::State state = lock->tryLock(pathFromUtf8(sideFilesOf(output).lock));
  if (state == ExclusiveLock::State::Busy) return ClaimResult{false, output, {}};
  if (state == ExclusiveLock::State::Unavailable) return ClaimResult{true, {}, {}};
  locks_.push_back(std::move(lock));
  held_.push_back(output);

  ClaimResult result{true, {}, {}};
  bool present = false;
  const auto journal = readCommitJournal(output, present);
  if (journal) {
    // Every output of that commit is settled together, so each must be free of other runs.
    std::vector<std::unique_ptr<ExclusiveLock>> others;
    for (const auto& other : journal->outputs) {
      if (holds(other)) continue;
      auto otherLock = std::make_unique<ExclusiveLock>();
      if (otherLock->tryLock(pathFromUtf8(sideFilesOf(other).lock)) == ExclusiveLock::State::Busy) {
        return ClaimResult{false, other, {}};
      }
      others.push_back(std::move(otherLock));
    }
    result.notice = settledNotice(settleInterruptedCommit(*journal), journal->outputs);
  } else if (present) {
    // Journals are written whole or not at all, so one that cannot be read is not ours.
    removeCommitJournals({output});
  }
  removeLeftovers(output);
  return result;
}

}  // namespace zelvatrin
