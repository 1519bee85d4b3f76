/*
 * Turns a plan's job records into a report, as an aligned table or as JSON. reportJobs reads each
 * job's record through lineFor, which maps the record's result to one of four outcomes and checks
 * that a merge's outputs still have their recorded sizes. Both formatters then tally the lines by
 * outcome. Cancelled and running records, merges whose outputs changed, and missing or damaged
 * records all count as not run, with a detail saying which.
 */
#include "bursts/job_report.h"

#include "bursts/job_record.h"
#include "bursts/text_layout.h"

namespace zelvatrin::bursts {
namespace {

const char* outcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Merged: return "merged";
    case JobOutcome::Refused: return "refused";
    case JobOutcome::Failed: return "failed";
    // NotRun falls out of the switch to the shared return, which also covers any value outside the
    // enum.
    case JobOutcome::NotRun: break;
  }
  return "not run";
}

JobReportLine lineFor(const PlannedJob& job) {
  const JobRecord record = readJobRecord(job);
  JobReportLine line;
  line.job = &job;
  line.finished = record.finished;
  line.exitCode = record.exitCode;
  line.statusToken = record.statusToken;
  if (record.result == "merged") {
    // The record's own key is passed, so this checks only the result and the output sizes, not
    // whether the frames or options changed since.
    if (recordShowsMerged(record, record.key)) {
      line.outcome = JobOutcome::Merged;
      for (const auto& [path, size] : record.outputs) line.outputs.push_back(path);
      // Example: three outputs give "<finished> -> <first path> (+2)"; a record that passed the
      // check has at least one output, so front() is there.
      line.detail =
          record.finished + " -> " + line.outputs.front() +
          (line.outputs.size() > 1 ? " (+" + std::to_string(line.outputs.size() - 1) + ")" : "");
    } else {
      // The outcome stays NotRun, because the merge no longer stands.
      line.detail = "merged " + record.finished + ", but an output is missing or was changed since";
    }
  } else if (record.result == "refused" || record.result == "failed") {
    line.outcome = record.result == "refused" ? JobOutcome::Refused : JobOutcome::Failed;
    line.detail = record.reason;
  } else if (record.result == "cancelled") {
    line.detail = "cancelled " + record.finished;
  } else if (record.result == "running") {
    line.detail = "started " + record.started + ", not finished (still running, or stopped)";
  }
  // A record with any other result, or no record at all, leaves NotRun with an empty detail.
  return line;
}

}  // namespace

std::vector<JobReportLine> reportJobs(const Plan& plan) {
  std::vector<JobReportLine> lines;
  lines.reserve(plan.jobs.size());
  for (const PlannedJob& job : plan.jobs) lines.push_back(lineFor(job));
  return lines;
}

bool everyJobMerged(const std::vector<JobReportLine>& lines) {
  for (const JobReportLine& line : lines) {
    if (line.outcome != JobOutcome::Merged) return false;
  }
  // With no lines at all, the answer is false.
  return !lines.empty();
}

std::string formatJobReport(const std::vector<JobReportLine>& lines) {
  std::vector<std::vector<std::string>> rows{{"Job", "Burst", "Result", "Detail"}};
  std::size_t counts[4] = {0, 0, 0, 0};
  for (const JobReportLine& line : lines) {
    // The counts are indexed by the enum's value, so Merged, Refused, Failed and NotRun must keep
    // that order to match the totals text.
    ++counts[static_cast<int>(line.outcome)];
    rows.push_back({jobName(line.job->number), printable(line.job->stem), outcomeName(line.outcome),
                    printable(line.detail)});
  }
  return alignedColumns(rows) + std::to_string(lines.size()) +
         " jobs: " + std::to_string(counts[0]) + " merged, " + std::to_string(counts[1]) +
         " refused, " + std::to_string(counts[2]) + " failed, " + std::to_string(counts[3]) +
         " not run\n";
}

std::string formatJobReportJson(const Plan& plan, const std::vector<JobReportLine>& lines) {
  std::size_t counts[4] = {0, 0, 0, 0};
  std::string text = "{\"plan\":" + jsonString(plan.folder) + ",\"jobs\":[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const JobReportLine& line = lines[i];
    ++counts[static_cast<int>(line.outcome)];
    // A comma and a newline go before every job after the first, which keeps the array valid JSON.
    text += (i > 0 ? ",\n" : "\n") + std::string("{\"job\":") + std::to_string(line.job->number) +
            ",\"burst\":" + jsonString(line.job->stem) +
            ",\"result\":" + jsonString(outcomeName(line.outcome)) +
            ",\"exitCode\":" + std::to_string(line.exitCode) +
            ",\"status\":" + jsonString(line.statusToken) +
            ",\"finished\":" + jsonString(line.finished) + ",\"outputs\":[";
    for (std::size_t o = 0; o < line.outputs.size(); ++o)
      text += (o > 0 ? "," : "") + jsonString(line.outputs[o]);
    text += "],\"detail\":" + jsonString(line.detail) + "}";
  }
  return text + "],\"totals\":{\"jobs\":" + std::to_string(lines.size()) +
         ",\"merged\":" + std::to_string(counts[0]) + ",\"refused\":" + std::to_string(counts[1]) +
         ",\"failed\":" + std::to_string(counts[2]) + ",\"notRun\":" + std::to_string(counts[3]) +
         "}}\n";
}

}  // namespace zelvatrin::bursts
