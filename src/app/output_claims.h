#pragma once
// The outputs a run has claimed: each locked against other runs from planning until the run
// ends, with whatever a dead run left beside it settled or removed first.

#include <memory>
#include <string>
#include <vector>

#include "platform/file_guard.h"

namespace zelvatrin {

struct ClaimResult {
  bool claimed = false;
  std::string busyOutput;  // when not claimed: the output another run is writing
  std::string notice;      // a dead run's commit that was settled, as a console line
};

class OutputClaims {
 public:
  /// Locks `output` (an absolute UTF-8 path) for this run. Then a commit that a dead run
  /// left half done beside it is finished or undone (every output of that commit locked
  /// for the time), and the temporaries of a dead run on it are removed. Not claimed when
  /// another run holds it or one of the dead commit's outputs. Where no lock file can be
  /// made (a read-only folder), the output counts as claimed and nothing is removed.
  ClaimResult claim(const std::string& output);

 private:
  // A lock is taken once per process: a second flock of the same file would be refused.
  bool holds(const std::string& output) const;

  std::vector<std::unique_ptr<ExclusiveLock>> locks_;
  std::vector<std::string> held_;
};

}  // namespace zelvatrin
