/*
 * Writes a plan to its folder, reads it back, and builds the scripts that run its jobs. writePlan
 * creates the folder, logs/ and status/, rewrites lists/ with one input list per job and makes
 * each job's status folder, then writes options.txt, slurm.sbatch, plan.json and jobs.tsv.
 * readPlan reads only jobs.tsv and options.txt. The Slurm script and the GNU parallel command both
 * call the program with --run-job, the plan folder and a job number, so each job runs on its own.
 */
#include "bursts/plan_folder.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "bursts/burst_lists.h"
#include "bursts/text_layout.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

std::string inFolder(const Plan& plan, const std::string& name) {
  // An empty name gives the plan folder itself, which is how writePlan creates it.
  return pathToUtf8(pathFromUtf8(plan.folder) / pathFromUtf8(name));
}

std::string planJson(const Plan& plan) {
  std::string text = "{\"plan\":" + jsonString(plan.folder) + ",\"options\":[";
  for (std::size_t i = 0; i < plan.options.size(); ++i)
    text += (i > 0 ? "," : "") + jsonString(plan.options[i]);
  text += "],\"jobs\":[";
  for (const PlannedJob& job : plan.jobs) {
    // The jobs must be numbered from 1, so that only the first element goes without a comma.
    text += (job.number > 1 ? ",\n" : "\n") + std::string("{\"job\":") +
            std::to_string(job.number) + ",\"burst\":" + jsonString(job.stem) +
            ",\"frames\":" + std::to_string(job.frames) + ",\"list\":" + jsonString(job.listPath) +
            ",\"outputs\":[";
    for (std::size_t i = 0; i < job.outputs.size(); ++i)
      text += (i > 0 ? "," : "") + jsonString(job.outputs[i]);
    text += "],\"status\":" + jsonString(job.statusPath) +
            ",\"peakMiB\":" + std::to_string(job.peakMiB) +
            ",\"outputBytes\":" + std::to_string(job.outputBytes) + "}";
  }
  return text + "]}\n";
}

std::string optionsText(const Plan& plan) {
  std::string text;
  for (const std::string& option : plan.options) text += option + "\n";
  return text;
}

std::string createFolder(const std::string& utf8Path) {
  const std::error_code error = createDirectoryChain(pathFromUtf8(utf8Path));
  return error ? "cannot create folder " + utf8Path + ": " + errorDescription(error) : "";
}

std::string writeLists(const Plan& plan, const BurstSurvey& survey) {
  const std::string lists = inFolder(plan, "lists");
  std::error_code ignored;
  // Removing the folder first means a smaller new plan leaves no higher-numbered lists behind; a
  // failure here is ignored.
  std::filesystem::remove_all(pathFromUtf8(lists), ignored);  // an earlier plan's numbering
  if (std::string error = createFolder(lists); !error.empty()) return error;
  for (const PlannedJob& job : plan.jobs) {
    if (std::string error = writeTextFile(job.listPath, inputListText(survey.bursts[job.burst]));
        !error.empty())
      return error;
    // Each job's status folder is created from its own status path.
    const std::string statusFolder = pathToUtf8(pathFromUtf8(job.statusPath).parent_path());
    if (std::string error = createFolder(statusFolder); !error.empty()) return error;
  }
  return {};
}

}  // namespace

std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == ',';
  });
  if (plain) return text;
  std::string quoted = "'";
  // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s',
  // and an empty word becomes ''.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string slurmScript(const Plan& plan, const PlanScripts& scripts) {
  std::uint64_t peak = 0;
  for (const PlannedJob& job : plan.jobs) peak = std::max(peak, job.peakMiB);
  // A quarter more than the largest estimate: the estimate follows measured shapes, not a bound.
  const std::uint64_t memory = peak + peak / 4;
  return "#!/bin/sh\n"
         "# Made by zelvatrin-bursts --plan: array task K merges burst K of jobs.tsv. A task run\n"
         "# again skips a burst already merged, so the array can be resubmitted as it is.\n"
         "#SBATCH --job-name=zelvatrin-bursts\n"
         "#SBATCH --array=1-" +
         std::to_string(plan.jobs.size()) +
         "\n"
         "#SBATCH --cpus-per-task=" +
         std::to_string(scripts.cpusPerJob) +
         "\n"
         "#SBATCH --mem=" +
         std::to_string(memory) +
         "M\n"
         "#SBATCH --output=" +
         inFolder(plan, "logs") +
         "/%a.log\n"
         "#SBATCH --open-mode=append\n"
         "exec " +
         shellWord(scripts.program) + " --run-job " + shellWord(plan.folder) +
         " \"$SLURM_ARRAY_TASK_ID\"\n";
}

std::string parallelCommand(const Plan& plan, const PlanScripts& scripts, unsigned jobsAtOnce) {
  // Example: 3 jobs at 4 at once pipes 1, 2 and 3 into parallel; with the joblog, --resume-failed
  // skips jobs that already succeeded and reruns the rest.
  return "seq 1 " + std::to_string(plan.jobs.size()) + " | parallel --jobs " +
         std::to_string(jobsAtOnce) + " --joblog " + shellWord(inFolder(plan, "parallel.joblog")) +
         " --resume-failed -q " + shellWord(scripts.program) + " --run-job " +
         shellWord(plan.folder) + " {}\n";
}

std::string writePlan(const Plan& plan, const BurstSurvey& survey, const PlanScripts& scripts) {
  // status/ is never cleared, so job records survive a new plan.
  for (const char* folder : {"", "logs", "status"}) {
    if (std::string error = createFolder(inFolder(plan, folder)); !error.empty()) return error;
  }
  if (std::string error = writeLists(plan, survey); !error.empty()) return error;
  // The table last: a reader that finds it finds every list it names.
  const std::pair<const char*, std::string> files[] = {
      {"options.txt", optionsText(plan)},
      {"slurm.sbatch", slurmScript(plan, scripts)},
      {"plan.json", planJson(plan)},
      {"jobs.tsv", jobsTable(plan.jobs)},
  };
  // Stops at the first failure, and the later files stay unwritten.
  for (const auto& [name, text] : files) {
    if (std::string error = replaceTextFile(inFolder(plan, name), text); !error.empty())
      return error;
  }
  return {};
}

bool readPlan(const std::string& utf8Folder, Plan& plan, std::string& error) {
  // The folder is made absolute first, so paths built from it do not depend on the working
  // directory.
  plan.folder = pathToUtf8(absoluteForm(pathFromUtf8(utf8Folder)));
  const std::string table = readTextFile(inFolder(plan, "jobs.tsv"));
  if (table.empty())
    return error = "no plan in " + utf8Folder + " (jobs.tsv cannot be read)", false;
  if (!parseJobsTable(table, plan.jobs, error)) return error = utf8Folder + ": " + error, false;
  // An empty or unreadable options.txt leaves no options, and each line, blank or not, becomes one
  // option.
  std::istringstream lines(readTextFile(inFolder(plan, "options.txt")));
  plan.options.clear();
  for (std::string line; std::getline(lines, line);) plan.options.push_back(line);
  return true;
}

}  // namespace zelvatrin::bursts
