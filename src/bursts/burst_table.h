#pragma once
// The companion's reports: the burst table, the merge summary and both as JSON.

#include <string>
#include <vector>

#include "bursts/burst_grouping.h"
#include "bursts/merge_result.h"

namespace zelvatrin::bursts {

/// The verdict as shown in the table, e.g. "complete 16" or "incomplete: missing shot 3 of 4".
std::string verdictText(const Burst& burst);

/// The lower-case verdict word used in JSON: "complete", "incomplete", ...
const char* verdictName(BurstVerdict verdict);

/// One line per burst under a header, then the counts of bursts and skipped files.
std::string formatBurstTable(const BurstSurvey& survey);

/// The merge summary: one line per burst handed to zelvatrin, then the totals.
/// `results` runs parallel to `survey.bursts`; bursts never handed over are left out.
std::string formatMergeSummary(const BurstSurvey& survey, const std::vector<MergeResult>& results);

/// The survey as one JSON object; with `results` (parallel to the bursts) each burst
/// carries its merge outcome as well.
std::string formatJson(const std::string& folder, const BurstSurvey& survey,
                       const std::vector<MergeResult>* results);

}  // namespace zelvatrin::bursts
