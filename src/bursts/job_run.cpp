/*
 * Runs one planned job so that running it again does no harm. runJob hashes the job's inputs into
 * a key and reads the job record. A record showing a merge under that key returns at once. A
 * record left at "running" whose status file already says OK is completed from that status.
 * Otherwise runJob clears leftovers, writes a "running" record, runs zelvatrin with the job's
 * list, status file, cancel file and outputs, reads the outcome from the exit code and status
 * file, and rewrites the record with the result and the output sizes.
 */
#include "bursts/job_run.h"

#include "bursts/burst_lists.h"
#include "bursts/job_record.h"
#include "bursts/merge_driver.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

std::string withSuffix(const std::string& path, const std::string& oldSuffix,
                       const std::string& newSuffix) {
  const bool ends = path.size() >= oldSuffix.size() &&
                    path.compare(path.size() - oldSuffix.size(), oldSuffix.size(), oldSuffix) == 0;
  // Trims like jobRecordPath: "a/0001.status" with ".status" and ".cancel" gives "a/0001.cancel".
  return (ends ? path.substr(0, path.size() - oldSuffix.size()) : path) + newSuffix;
}

// Rebuilds an earlier merge's result from its record alone, without running anything.
MergeResult mergedResult(const JobRecord& record) {
  MergeResult result;
  result.state = MergeState::Merged;
  result.exitCode = 0;
  result.statusToken = "OK";
  for (const auto& [path, size] : record.outputs) result.outputs.push_back(path);
  return result;
}

JobRecord recordOf(const MergeResult& result, const std::string& key, const std::string& started) {
  JobRecord record;
  record.result = mergeStateName(result.state);
  record.key = key;
  record.exitCode = result.exitCode;
  record.statusToken = result.statusToken;
  record.reason = result.reason;
  record.started = started;
  record.finished = utcNow();
  if (result.state == MergeState::Merged) {
    for (const std::string& output : result.outputs) {
      std::error_code error;
      const std::uintmax_t size = fileSize(pathFromUtf8(output), error);
      // An output whose size cannot be read is recorded as 0, which recordShowsMerged later
      // matches only for an existing empty file.
      record.outputs.emplace_back(output, error ? 0 : size);
    }
  }
  return record;
}

// A run killed after zelvatrin finished but before its record was written: zelvatrin's own
// status says OK, so the outputs are whole (they are committed before it is written).
bool finishedBeforeItsRecord(const JobRecord& record, const std::string& key, const PlannedJob& job,
                             MergeResult& result) {
  if (record.result != "running" || record.key != key) return false;
  // Passes 0 as the exit code, so the result is merged only when the status file says STATUS=OK.
  result = interpretRun(0, readTextFile(job.statusPath));
  if (result.state != MergeState::Merged || result.outputs.empty()) return false;
  for (const std::string& output : result.outputs) {
    // Every output the status names must exist as a regular file.
    if (!isRegularFile(pathFromUtf8(output))) return false;
  }
  return true;
}

JobRun failedBeforeStart(const std::string& reason) {
  JobRun run;
  run.result.state = MergeState::Failed;
  run.result.reason = reason;
  return run;
}

}  // namespace

JobRun runJob(const Plan& plan, const PlannedJob& job, const JobSettings& settings,
              const std::atomic<bool>& interrupted) {
  const std::string listText = readTextFile(job.listPath);
  // An empty list reads the same as an unreadable one, so a job is never run on no frames.
  if (listText.empty()) return failedBeforeStart("cannot read the input list " + job.listPath);
  const std::string key = jobKey(plan, job, listText);
  const std::string recordPath = jobRecordPath(job);
  const JobRecord before = readJobRecord(job);
  JobRun run;
  // Checked before anything is removed or written, so rerunning a finished job changes nothing on
  // disk.
  if (recordShowsMerged(before, key)) {
    run.alreadyMerged = true;
    run.result = mergedResult(before);
    run.result.reason = "already merged " + before.finished;
    return run;
  }
  if (finishedBeforeItsRecord(before, key, job, run.result)) {
    // Keeps the start time from the "running" record.
    replaceTextFile(recordPath, jobRecordText(recordOf(run.result, key, before.started)));
    return run;
  }
  // What a killed run of this job may have left: its record's and its cancel file. zelvatrin
  // clears its own (the output's .partial, the status .tmp) when it starts on the same output.
  const std::string cancelPath = withSuffix(job.statusPath, ".status", ".cancel");
  removeFile(pathFromUtf8(recordPath + ".tmp"));
  removeFile(pathFromUtf8(cancelPath));
  JobRecord running;
  running.result = "running";
  running.key = key;
  running.started = utcNow();
  // The "running" record is written before zelvatrin starts, so the next run can recognize a run
  // killed from here on through finishedBeforeItsRecord.
  if (std::string error = replaceTextFile(recordPath, jobRecordText(running)); !error.empty())
    return failedBeforeStart(error);

  std::vector<std::string> arguments{"--input-list", job.listPath,    "--status-file",
                                     job.statusPath, "--cancel-file", cancelPath};
  for (const std::string& output : job.outputs) arguments.insert(arguments.end(), {"-o", output});
  // The plan's options follow the -o pairs, and the settings' extra options come last.
  arguments.insert(arguments.end(), plan.options.begin(), plan.options.end());
  arguments.insert(arguments.end(), settings.extraOptions.begin(), settings.extraOptions.end());
  std::string startError;
  const int exitCode =
      runZelvatrin(settings.zelvatrinPath, arguments, cancelPath, interrupted, startError);
  if (!startError.empty()) {
    run = failedBeforeStart("cannot start " + settings.zelvatrinPath + ": " + startError);
  } else {
    // The three-argument form lets a run that exited 0 with all its outputs present count as
    // merged even when no status could be read.
    run.result = interpretRun(exitCode, readTextFile(job.statusPath), job.outputs);
  }
  // Removed whether or not it was written, so the next run finds no leftover cancel request.
  removeFile(pathFromUtf8(cancelPath));
  // A second run of the same job at the same time is refused by zelvatrin; its refusal must
  // not hide the first run's merge.
  const JobRecord now = readJobRecord(job);
  // Returns without rewriting the record, which leaves the other run's merged record in place; the
  // caller still gets this run's own result.
  if (run.result.state != MergeState::Merged && now.result == "merged" && now.key == key)
    return run;
  if (std::string error =
          replaceTextFile(recordPath, jobRecordText(recordOf(run.result, key, running.started)));
      !error.empty() && run.result.reason.empty())
    run.result.reason = "merged, but the job record could not be written: " + error;
  return run;
}

}  // namespace zelvatrin::bursts
