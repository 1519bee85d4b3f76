#pragma once
// A plan: one job per complete burst, each a zelvatrin run that a batch system (a Slurm job
// array, GNU parallel) or --merge can start by its number, and its table (jobs.tsv).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bursts/burst_grouping.h"

namespace zelvatrin::bursts {

/// One burst's merge as a job. Paths are absolute UTF-8.
struct PlannedJob {
  std::size_t number = 0;  // 1..N
  std::string stem;        // the burst's name below the listed folder, e.g. "day 2/DSC_0103"
  std::string listPath;
  std::vector<std::string> outputs;
  std::string statusPath;  // zelvatrin's status file; the job record lies beside it
  std::size_t frames = 0;
  std::uint64_t peakMiB = 0;      // estimated peak memory of the merge
  std::uint64_t outputBytes = 0;  // estimated size of all outputs together
  std::size_t burst = 0;          // index into the survey (not stored in the table)
};

/// Where a plan lives and what its jobs share.
struct PlanLayout {
  std::string planFolder;    // absolute
  std::string outputFolder;  // absolute
  std::string extension = "nefx";
  unsigned split = 0;  // the --split handed on; 0 when not given
};

/// The jobs for the named bursts (`stems[i]` not empty), numbered in survey order.
std::vector<PlannedJob> planJobs(const BurstSurvey& survey, const std::vector<std::string>& stems,
                                 const PlanLayout& layout);

/// "0001" for job 1: four digits at least, so listings sort by number.
std::string jobName(std::size_t number);

/// Estimates of a merge of `frames` frames of width x height into `outputs` files.
std::uint64_t estimatedPeakMiB(std::uint32_t width, std::uint32_t height, std::size_t frames,
                               std::size_t outputs);
std::uint64_t estimatedOutputBytes(std::uint32_t width, std::uint32_t height, std::size_t frames,
                                   std::size_t outputs);

/// jobs.tsv: a header line, then one line per job; several outputs are joined by '|'.
std::string jobsTable(const std::vector<PlannedJob>& jobs);

/// Reads jobs.tsv text back; false with `error` naming the line when it is not such a table.
bool parseJobsTable(const std::string& text, std::vector<PlannedJob>& jobs, std::string& error);

}  // namespace zelvatrin::bursts
