/*
 * Runs the companion program. It decodes arguments, parses options and hands off to runWith, which
 * picks one mode. --run-job and --report read an existing plan. Otherwise the folder is scanned,
 * frames are grouped into bursts, the table is printed and output names are derived. After that,
 * input lists may be written, a plan may be written, or every complete burst may be merged one
 * after another through the same plan and job code, with JSON printed last. One atomic flag,
 * raised by the interrupt handlers, stops the scan and the merge loop. Each stage's exit code is
 * folded into the final one.
 */
#include "bursts/bursts_program.h"

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "bursts/burst_lists.h"
#include "bursts/burst_scan.h"
#include "bursts/burst_table.h"
#include "bursts/bursts_options.h"
#include "bursts/job_report.h"
#include "bursts/job_run.h"
#include "bursts/text_layout.h"
#include "bursts/plan_folder.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/cpu_affinity.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotAllMerged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

// --merge keeps its plan and job records here, inside the output folder it was given.
constexpr const char* kMergePlanFolder = ".zelvatrin-bursts";

// Atomic so the handlers can raise it while the main flow and runJob poll it.
std::atomic<bool> interruptRequested{false};

// Handlers only raise the flag: the scan stops, and a running merge gets its cancel file.
void onInterrupt(int) { interruptRequested.store(true); }
// Returns true only for the two interrupt event types, and false for any other event.
bool onConsoleEvent(unsigned long eventType) {
  constexpr unsigned long kCtrlC = 0, kCtrlBreak = 1;
  if (eventType != kCtrlC && eventType != kCtrlBreak) return false;
  interruptRequested.store(true);
  return true;
}

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "[ERROR] %s\n", text.c_str());
  return code;
}

void say(bool toStderr, const std::string& line) {
  std::FILE* stream = toStderr ? stderr : stdout;
  std::fputs(line.c_str(), stream);
  // Each line is flushed at once so progress shows while a merge runs.
  std::fflush(stream);
}

// zelvatrin is installed beside this program, with the same extension (".exe" on Windows).
std::string siblingZelvatrin() {
  // An empty executable path gives an empty result, which zelvatrinOrError then reports. For
  // example, ".../zelvatrin-bursts.exe" maps to ".../zelvatrin.exe".
  const std::filesystem::path self = pathFromUtf8(executablePath());
  if (self.empty()) return {};
  return pathToUtf8(self.parent_path() / pathFromUtf8("zelvatrin" + pathToUtf8(self.extension())));
}

std::string absoluteText(const std::string& utf8Path) {
  return pathToUtf8(absoluteForm(pathFromUtf8(utf8Path)));
}

// The last --split wins, and 0 means none was given. stoul only sees values applyValued accepted
// (1, 2, 4 or 8).
unsigned splitOf(const std::vector<std::string>& passThrough) {
  unsigned split = 0;
  for (std::size_t i = 0; i + 1 < passThrough.size(); ++i) {
    if (passThrough[i] == "--split") split = static_cast<unsigned>(std::stoul(passThrough[i + 1]));
  }
  return split;
}

Plan makePlan(const BurstsOptions& options, const BurstSurvey& survey,
              const std::vector<std::string>& stems, const std::string& planFolder,
              const std::string& outputFolder) {
  PlanLayout layout;
  // Plan and output folders are stored as absolute paths.
  layout.planFolder = absoluteText(planFolder);
  layout.outputFolder = absoluteText(outputFolder);
  layout.extension = options.extension;
  layout.split = splitOf(options.passThrough);
  Plan plan;
  plan.folder = layout.planFolder;
  plan.jobs = planJobs(survey, stems, layout);
  plan.options = options.passThrough;
  return plan;
}

std::string zelvatrinOrError(std::string& error) {
  const std::string path = siblingZelvatrin();
  // The path is returned even on error; callers look at error rather than at the path.
  if (path.empty() || !isRegularFile(pathFromUtf8(path)))
    error = "zelvatrin not found beside this program: " + path;
  return path;
}

// Merged gives 0, Cancelled gives 130, and every other state gives 1.
int exitCodeOf(const MergeResult& result) {
  if (result.state == MergeState::Merged) return kExitOk;
  return result.state == MergeState::Cancelled ? kExitCancelled : kExitNotAllMerged;
}

std::string resultLine(const JobRun& run) {
  // An already-merged job shows only its reason; other jobs show the state, e.g. "failed
  // (reason)".
  if (run.alreadyMerged) return run.result.reason;
  const std::string& reason = run.result.reason;
  return std::string(mergeStateName(run.result.state)) +
         (reason.empty() ? "" : " (" + reason + ")");
}

// --merge: the same plan as --plan, run here one job after another; jobs merged by an earlier
// run are skipped, so running it again after an interruption finishes the rest.
int runMerges(const BurstsOptions& options, const BurstSurvey& survey,
              const std::vector<std::string>& stems, std::vector<MergeResult>& results) {
  std::string error;
  JobSettings settings;
  settings.zelvatrinPath = zelvatrinOrError(error);
  if (!error.empty()) return fail(kExitNotAllMerged, error);
  // JSON owns stdout: zelvatrin's bar is silenced and the burst lines go to stderr.
  if (options.json && !options.quiet) settings.extraOptions.push_back("--quiet");
  const std::string planFolder =
      pathToUtf8(pathFromUtf8(options.mergeFolder) / pathFromUtf8(kMergePlanFolder));
  const Plan plan = makePlan(options, survey, stems, planFolder, options.mergeFolder);
  if (const std::string written = writePlan(plan, survey, {executablePath(), usableCpuCount()});
      !written.empty())
    return fail(kExitNotAllMerged, written);
  for (const PlannedJob& job : plan.jobs) {
    // The flag is checked between jobs; a job already running is left to runJob, which also
    // receives the flag.
    if (interruptRequested.load()) break;
    const std::string label =
        "burst " + std::to_string(job.number) + "/" + std::to_string(plan.jobs.size());
    if (!options.quiet) {
      say(options.json, label + ": " + survey.bursts[job.burst].frames.front()->displayName + ", " +
                            std::to_string(job.frames) + " frames -> " + job.outputs.front() +
                            "\n");
    }
    const JobRun run = runJob(plan, job, settings, interruptRequested);
    // Stored by burst index so results stay parallel to survey.bursts for the summary and the
    // JSON.
    results[job.burst] = run.result;
    if (!options.quiet) say(options.json, label + ": " + resultLine(run) + "\n");
    if (run.result.state == MergeState::Cancelled) break;
  }
  // In JSON mode the merge outcomes go into the JSON that runWith prints afterwards.
  if (!options.json) std::fputs(formatMergeSummary(survey, results).c_str(), stdout);
  if (interruptRequested.load()) std::fputs("[ABORTED] Stopped after the current burst.\n", stderr);
  // An interrupt decides the exit code, whatever the individual jobs returned.
  if (interruptRequested.load()) return kExitCancelled;
  int code = kExitOk;
  for (const PlannedJob& job : plan.jobs) {
    const int jobCode = exitCodeOf(results[job.burst]);
    // Any cancelled job gives 130 at once; otherwise any other failure gives 1.
    if (jobCode == kExitCancelled) return jobCode;
    if (jobCode != kExitOk) code = jobCode;
  }
  return code;
}

int writePlanFolder(const BurstsOptions& options, const BurstSurvey& survey,
                    const std::vector<std::string>& stems) {
  const std::string outputFolder =
      options.outFolder.empty()
          ? pathToUtf8(pathFromUtf8(options.planFolder) / pathFromUtf8("merged"))
          : options.outFolder;
  const Plan plan = makePlan(options, survey, stems, options.planFolder, outputFolder);
  for (const std::string& path : {plan.folder, absoluteText(outputFolder)}) {
    // Both absolute paths are checked before anything is written, since the plan's table must hold
    // each of them in one field.
    if (!fitsOneField(path))
      return fail(kExitNotAllMerged, "a plan cannot name this folder in its table: " + path);
  }
  const PlanScripts scripts{executablePath(), options.cpusPerJob};
  if (const std::string error = writePlan(plan, survey, scripts); !error.empty())
    return fail(kExitNotAllMerged, error);
  // The plan files are written before this check, so an empty plan still exists on disk when this
  // returns 1.
  if (plan.jobs.empty())
    return fail(kExitNotAllMerged, "no complete burst to plan in " + options.folder);
  // For example, 8 usable CPUs with --cpus 2 run 4 jobs at once; with --cpus 16 the quotient is 0
  // and max raises it to 1.
  const unsigned atOnce = std::max(1u, usableCpuCount() / options.cpusPerJob);
  // With --json, stdout is kept for the JSON, so the plan instructions go to stderr.
  std::FILE* out = options.json ? stderr : stdout;
  std::fprintf(out,
               "Plan of %zu jobs written to %s\n"
               "Slurm:         sbatch %s\n"
               "GNU parallel:  %s"
               "  (on several machines that share these paths, add --sshlogin host1,host2,:)\n"
               "Report:        %s --report %s\n",
               plan.jobs.size(), plan.folder.c_str(),
               shellWord(pathToUtf8(pathFromUtf8(plan.folder) / "slurm.sbatch")).c_str(),
               parallelCommand(plan, scripts, atOnce).c_str(), shellWord(scripts.program).c_str(),
               shellWord(plan.folder).c_str());
  return kExitOk;
}

int runOneJob(const BurstsOptions& options) {
  // Armed here because --run-job never reaches the scan path that arms the handlers in runWith.
  armInterruptHandlers(onInterrupt, onConsoleEvent);
  Plan plan;
  std::string error;
  if (!readPlan(options.runJobFolder, plan, error)) return fail(kExitUsage, error);
  // runJobNumber is at least 1 from parsing, so after this check the index number - 1 is within
  // jobs.
  if (options.runJobNumber > plan.jobs.size()) {
    return fail(kExitUsage, "the plan has " + std::to_string(plan.jobs.size()) + " jobs, not " +
                                std::to_string(options.runJobNumber));
  }
  JobSettings settings;
  settings.zelvatrinPath = zelvatrinOrError(error);
  if (!error.empty()) return fail(kExitNotAllMerged, error);
  const PlannedJob& job = plan.jobs[options.runJobNumber - 1];
  const std::string label =
      "job " + std::to_string(job.number) + "/" + std::to_string(plan.jobs.size());
  say(false, label + ": " + printable(job.stem) + ", " + std::to_string(job.frames) +
                 " frames -> " + job.outputs.front() + "\n");
  const JobRun run = runJob(plan, job, settings, interruptRequested);
  say(false, label + ": " + resultLine(run) + "\n");
  return exitCodeOf(run.result);
}

int reportPlan(const BurstsOptions& options) {
  Plan plan;
  std::string error;
  if (!readPlan(options.reportFolder, plan, error)) return fail(kExitUsage, error);
  const std::vector<JobReportLine> lines = reportJobs(plan);
  const std::string text = options.json ? formatJobReportJson(plan, lines) : formatJobReport(lines);
  std::fputs(text.c_str(), stdout);
  // Returns 1 unless every job in the plan is reported as merged.
  return everyJobMerged(lines) ? kExitOk : kExitNotAllMerged;
}

int runWith(const BurstsOptions& options) {
  // The plan modes come first; checkCombination has already ensured that no scan folder comes with
  // them.
  if (!options.runJobFolder.empty()) return runOneJob(options);
  if (!options.reportFolder.empty()) return reportPlan(options);
  // Armed before the folder is read, so Ctrl+C or SIGTERM during a long scan ends it too.
  const bool batch = !options.mergeFolder.empty() || !options.planFolder.empty();
  // Only --merge and --plan arm the handlers; a plain listing keeps the default interrupt
  // behaviour.
  if (batch) armInterruptHandlers(onInterrupt, onConsoleEvent);
  const FolderScan scan = scanFolder(options.folder, options.recursive, &interruptRequested);
  // An interrupt is reported in preference to any scan error.
  if (interruptRequested.load()) return fail(kExitCancelled, "Cancelled while reading the folder.");
  if (!scan.error.empty()) return fail(kExitUsage, scan.error);
  for (const std::string& warning : scan.warnings)
    std::fprintf(stderr, "[WARN] %s\n", warning.c_str());
  const BurstSurvey survey = groupBursts(scan.frames);
  if (!options.json) std::fputs(formatBurstTable(survey).c_str(), stdout);
  // The table is flushed before any refusals are written to stderr.
  std::fflush(stdout);
  const BurstNames names = burstNames(survey);
  for (const std::string& refusal : names.refusals)
    std::fprintf(stderr, "[REFUSED] %s\n", refusal.c_str());
  // Naming refusals raise the exit code to 1 but do not stop lists, plans or merges.
  const int namesCode = names.refusals.empty() ? kExitOk : kExitNotAllMerged;
  if (!options.listsFolder.empty()) {
    const std::string error = writeInputLists(options.listsFolder, survey, names.stems);
    if (!error.empty()) return fail(kExitNotAllMerged, error);
  }
  // Sized to the bursts so that runMerges can store each result at its burst's index.
  std::vector<MergeResult> results(survey.bursts.size());
  int code = namesCode;
  if (!options.planFolder.empty())
    code = std::max(writePlanFolder(options, survey, names.stems), namesCode);
  if (!options.mergeFolder.empty()) {
    const int merged = runMerges(options, survey, names.stems, results);
    // A clean merge falls back to the naming code; any other merge code replaces it.
    code = merged == kExitOk ? namesCode : merged;
  }
  if (options.json) {
    // Merge outcomes are included only with --merge. With --plan or plain listing the JSON carries
    // none.
    const auto* merged = options.mergeFolder.empty() ? nullptr : &results;
    std::fputs(formatJson(options.folder, survey, merged).c_str(), stdout);
  }
  std::fflush(stdout);
  return code;
}

}  // namespace

int runBurstsProgram(int argc, char** argv) {
  setConsoleUtf8();
  const std::vector<std::string> arguments = getUtf8Arguments(argc, argv);
  // Falls back to a fixed name when argument 0 is missing or empty.
  const std::string name =
      arguments.empty() || arguments[0].empty() ? "zelvatrin-bursts" : arguments[0];
  BurstsOptions options;
  std::string error;
  // Argument 0 is dropped; an empty list stays empty, so parsing turns it into help.
  const std::vector<std::string> afterName(arguments.begin() + (arguments.empty() ? 0 : 1),
                                           arguments.end());
  if (!parseBurstsOptions(afterName, options, error)) {
    // A bad command line prints the error to stderr and the usage to stdout, then exits with 2.
    std::fprintf(stderr, "[ERROR] %s\n\n", error.c_str());
    std::fputs(burstsUsage(name).c_str(), stdout);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(burstsUsage(name).c_str(), stdout);
    return kExitOk;
  }
  return runWith(options);
}

}  // namespace zelvatrin::bursts
