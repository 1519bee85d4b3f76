#pragma once
// The record a job leaves beside zelvatrin's status file ("<burst>.job"): what its last run
// came to, for which frames and options, and the size of each output it wrote. A run that
// finds "merged" for the same key, with every output at its recorded size, has nothing to do.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bursts/merge_result.h"
#include "bursts/plan_folder.h"

namespace zelvatrin::bursts {

struct JobRecord {
  std::string result;  // "merged", "refused", "failed", "cancelled", or "running" while it runs
  std::string key;     // of the list, the options and the outputs it was run with
  int exitCode = -1;
  std::string statusToken;
  std::string reason;  // one line
  std::string started;
  std::string finished;
  std::vector<std::pair<std::string, std::uint64_t>> outputs;  // path and size
};

/// The record's path: the status file's with ".job" for ".status".
std::string jobRecordPath(const PlannedJob& job);

/// A key over everything that decides a job's outputs: its frame list, the options that
/// shape them (not -q or -f), the output paths. `listText` is the list file's content.
std::string jobKey(const Plan& plan, const PlannedJob& job, const std::string& listText);

/// The record as text, and back; a missing or damaged record reads as result "".
std::string jobRecordText(const JobRecord& record);
JobRecord parseJobRecord(const std::string& text);
JobRecord readJobRecord(const PlannedJob& job);

/// True when the record says merged under `key` and every output is there at its size.
bool recordShowsMerged(const JobRecord& record, const std::string& key);

/// The current time as "2026-12-14T19:30:00Z".
std::string utcNow();

}  // namespace zelvatrin::bursts
