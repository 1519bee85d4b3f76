// How fast zelvatrin-bursts plans and reports a batch of 2,000 bursts: 8,000 sparse 55 MB
// frames (4-shot bursts in 20 subfolders, as a digitising archive keeps them), the plan
// written (jobs.tsv, plan.json, 2,000 lists), then the report read with every job merged.
// Usage: bursts_plan_bench [bursts]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bursts/burst_lists.h"
#include "bursts/burst_scan.h"
#include "bursts/job_record.h"
#include "bursts/job_report.h"
#include "bursts/plan_folder.h"
#include "platform/text.h"
#include "testsupport/bursts_fixtures.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace zelvatrin;
using Clock = std::chrono::steady_clock;

// Each frame is extended to 55 MB by resize_file, so only the fixture's metadata bytes are
// actually written and the rest of the file stays sparse.
constexpr std::uintmax_t kFrameBytes = 55ull * 1024 * 1024;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Four frames per burst, and numbering restarts every 100 bursts: b = 137 gives folder 01 with
// first shot 4 * 37 + 1 = 149, so files DSC_0149 to DSC_0152. The default 2,000 bursts therefore
// fill folders 00 to 19 with DSC_0001 to DSC_0400 each.
void writeCard(const testing::TempDir& dir, int burstCount) {
  for (int b = 0; b < burstCount; ++b) {
    const auto first = static_cast<std::uint32_t>(4 * (b % 100) + 1);
    for (std::uint32_t shot = 1; shot <= 4; ++shot) {
      char name[64];
      std::snprintf(name, sizeof name, "card/folder %02d/DSC_%04u.NEF", b / 100, first + shot - 1);
      const auto path = dir.write(name, bursts::testing::recordedFrame(first, shot, 8256, 5504));
      std::error_code error;
      // A failure to extend is not reported; that frame then keeps only its metadata size.
      std::filesystem::resize_file(path, kFrameBytes, error);
    }
  }
}

// Every job recorded as merged, with a small output, so the report reads and checks all.
void recordEveryJobMerged(const bursts::Plan& plan) {
  // Each planned output gets a file holding "merged", and the record lists it with size 6, the
  // length of that text; the record then replaces the job's record file.
  for (const bursts::PlannedJob& job : plan.jobs) {
    bursts::JobRecord record;
    record.result = "merged";
    record.key = "0";
    record.finished = bursts::utcNow();
    for (const std::string& output : job.outputs) {
      std::filesystem::create_directories(pathFromUtf8(output).parent_path());
      bursts::writeTextFile(output, "merged");
      record.outputs.emplace_back(output, 6);
    }
    bursts::replaceTextFile(bursts::jobRecordPath(job), bursts::jobRecordText(record));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int burstCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  testing::TempDir dir;
  writeCard(dir, burstCount);
  const std::string planFolder = pathToUtf8(dir.file("plan"));

  auto start = Clock::now();
  const bursts::FolderScan scan = bursts::scanFolder(pathToUtf8(dir.file("card")), true);
  const bursts::BurstSurvey survey = bursts::groupBursts(scan.frames);
  // This time covers both the folder scan and the burst grouping.
  const double scanMs = millisecondsSince(start);
  start = Clock::now();
  const bursts::BurstNames names = bursts::burstNames(survey);
  bursts::PlanLayout layout{planFolder, pathToUtf8(dir.file("out")), "nefx", 0};
  bursts::Plan plan{
      planFolder, bursts::planJobs(survey, names.stems, layout), {"--no-ca-correction"}};
  // An empty returned string means the plan was written.
  const std::string error = bursts::writePlan(plan, survey, {"/usr/bin/zelvatrin-bursts", 2});
  const double planMs = millisecondsSince(start);
  // The comma expression prints the error and then returns 1 from main.
  if (!error.empty()) return std::fprintf(stderr, "%s\n", error.c_str()), 1;

  // Outputs and records are written before the clock restarts, so the report time covers only
  // reading the plan and merging every job's record.
  recordEveryJobMerged(plan);
  start = Clock::now();
  bursts::Plan read;
  std::string readError;
  if (!bursts::readPlan(planFolder, read, readError))
    return std::fprintf(stderr, "%s\n", readError.c_str()), 1;
  const auto lines = bursts::reportJobs(read);
  const std::string report = bursts::formatJobReport(lines);
  const double reportMs = millisecondsSince(start);

  std::printf("bursts: %zu (%zu frames of %llu MB, sparse), jobs: %zu\n", survey.bursts.size(),
              scan.frames.size(), static_cast<unsigned long long>(kFrameBytes >> 20),
              plan.jobs.size());
  std::printf(
      "folder listing: %.0f ms\nplan written: %.0f ms\nreport (all merged): %.0f ms, %zu bytes\n",
      scanMs, planMs, reportMs, report.size());
  // Exits 0 only when every reported job is merged and exactly one job was planned per generated
  // burst.
  return bursts::everyJobMerged(lines) && plan.jobs.size() == static_cast<std::size_t>(burstCount)
             ? 0
             : 1;
}
