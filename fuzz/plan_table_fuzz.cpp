// zelvatrin-bursts reads back files that live on a shared folder and that anyone with access
// may have edited or cut short: a plan's jobs.tsv and each job's record. The bytes are read
// as both; a table that parses must write back to text that parses to the same jobs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bursts/job_plan.h"
#include "bursts/job_record.h"

using namespace zelvatrin::bursts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PlannedJob> jobs;
  std::string error;
  if (parseJobsTable(text, jobs, error)) {
    std::vector<PlannedJob> again;
    if (!parseJobsTable(jobsTable(jobs), again, error) || jobsTable(again) != jobsTable(jobs))
      std::abort();
  }
  const JobRecord record = parseJobRecord(text);
  if (!record.result.empty() && parseJobRecord(jobRecordText(record)).key != record.key)
    std::abort();
  return 0;
}
