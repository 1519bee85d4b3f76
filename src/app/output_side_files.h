#pragma once
// The files a run keeps beside one planned output. Their names carry the program's name, so
// a later run can tell a dead run's leftovers from a photographer's own files.

#include <string>

namespace zelvatrin {

struct OutputSideFiles {
  std::string staged;   // the engine writes here; renamed onto the output at the commit
  std::string aside;    // an output being replaced waits here until the commit is through
  std::string journal;  // the commit in progress, so a dead run's can be finished
  std::string lock;     // held from planning to the end of the run
};

/// The side files of `output` (an absolute UTF-8 path). The staged name keeps the output's
/// extension, since an engine may look at it.
OutputSideFiles sideFilesOf(const std::string& output);

/// True when `fileName` is a temporary that an engine makes for `stagedOrOutputName`
/// while writing it: the name followed by ".partial", or ".partial-" and digits.
bool isEngineTemporaryOf(const std::string& fileName, const std::string& stagedOrOutputName);

}  // namespace zelvatrin
