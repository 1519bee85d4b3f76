#pragma once
// The plan folder on disk: jobs.tsv, plan.json, lists/NNNN.txt, options.txt, slurm.sbatch,
// and the status/ and logs/ folders its jobs write into.

#include <string>
#include <vector>

#include "bursts/burst_grouping.h"
#include "bursts/job_plan.h"

namespace zelvatrin::bursts {

struct Plan {
  std::string folder;  // absolute
  std::vector<PlannedJob> jobs;
  std::vector<std::string> options;  // zelvatrin options every job hands on, in order
};

/// What the scripts of a plan run: this program, and the processors each job asks for.
struct PlanScripts {
  std::string program;  // absolute path of zelvatrin-bursts
  unsigned cpusPerJob = 2;
};

/// Writes the plan folder (created when missing; lists of an earlier plan replaced, job
/// records kept); "" on success, else the reason.
std::string writePlan(const Plan& plan, const BurstSurvey& survey, const PlanScripts& scripts);

/// Reads jobs.tsv and options.txt of a plan folder; false with `error` on trouble.
bool readPlan(const std::string& utf8Folder, Plan& plan, std::string& error);

/// A word for a POSIX shell: single-quoted unless it is plainly safe.
std::string shellWord(const std::string& text);

/// The Slurm job-array script: task K runs job K.
std::string slurmScript(const Plan& plan, const PlanScripts& scripts);

/// A GNU parallel command line that runs the plan on this machine, resumable by its joblog.
std::string parallelCommand(const Plan& plan, const PlanScripts& scripts, unsigned jobsAtOnce);

}  // namespace zelvatrin::bursts
