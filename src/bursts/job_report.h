#pragma once
// The report of a plan: every job's record read back as merged, refused, failed or not run.

#include <string>
#include <vector>

#include "bursts/plan_folder.h"

namespace zelvatrin::bursts {

enum class JobOutcome { Merged, Refused, Failed, NotRun };

struct JobReportLine {
  const PlannedJob* job = nullptr;
  JobOutcome outcome = JobOutcome::NotRun;
  std::string detail;  // zelvatrin's reason, the outputs, or why it counts as not run
  std::string finished;
  int exitCode = -1;
  std::string statusToken;
  std::vector<std::string> outputs;
};

/// Reads each job's record; a merge counts only while its outputs keep their recorded sizes.
std::vector<JobReportLine> reportJobs(const Plan& plan);

/// The table with totals, or the same as one JSON object.
std::string formatJobReport(const std::vector<JobReportLine>& lines);
std::string formatJobReportJson(const Plan& plan, const std::vector<JobReportLine>& lines);

/// True when every job merged (and there is at least one).
bool everyJobMerged(const std::vector<JobReportLine>& lines);

}  // namespace zelvatrin::bursts
