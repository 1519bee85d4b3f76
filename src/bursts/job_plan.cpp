#include "bursts/job_plan.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

constexpr const char* kHeader =
    "job\tburst\tframes\tlist\toutputs\tstatus\tpeak_mib\toutput_bytes\n";
constexpr std::uint64_t kMiB = 1024 * 1024;
// The program, its decoder and buffers beside the frames.
constexpr std::uint64_t kBaseMiB = 64;

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i > 0 ? std::string(1, separator) : "") + parts[i];
  return text;
}

std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    parts.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool parseCount(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// `name` may hold subfolders written with '/'; they take the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name) {
  std::filesystem::path relative = pathFromUtf8(name);
  return pathToUtf8(pathFromUtf8(folder) / relative.make_preferred());
}

// zelvatrin's names for a split output: "<stem>_01.<ext>", "<stem>_02.<ext>", ...
std::vector<std::string> outputsOf(const std::string& stem, const PlanLayout& layout) {
  const std::string base = joinPath(layout.outputFolder, stem);
  if (layout.split <= 1) return {base + "." + layout.extension};
  std::vector<std::string> outputs;
  for (unsigned i = 1; i <= layout.split; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "_%02u.", i);
    outputs.push_back(base + number + layout.extension);
  }
  return outputs;
}

}  // namespace

std::string jobName(std::size_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%04zu", number);
  return text;
}

// Measured shapes: up to 8 shots every frame is held decoded (2 bytes a sample) beside a
// 4-byte sum; from 16 shots the doubled output's sums dominate, about 30 bytes a frame pixel.
std::uint64_t estimatedPeakMiB(std::uint32_t width, std::uint32_t height, std::size_t frames,
                               std::size_t outputs) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::size_t perOutput = frames / (outputs == 0 ? 1 : outputs);
  const std::uint64_t bytes = perOutput >= 16 ? pixels * 30 : pixels * (2 * perOutput + 4);
  return kBaseMiB + (bytes + kMiB - 1) / kMiB;
}

std::uint64_t estimatedOutputBytes(std::uint32_t width, std::uint32_t height, std::size_t frames,
                                   std::size_t outputs) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::size_t count = outputs == 0 ? 1 : outputs;
  const std::uint64_t scale = frames / count >= 16 ? 4 : 1;  // doubled width and height
  return pixels * scale * 2 * count;
}

std::vector<PlannedJob> planJobs(const BurstSurvey& survey, const std::vector<std::string>& stems,
                                 const PlanLayout& layout) {
  std::vector<PlannedJob> jobs;
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    if (stems[i].empty()) continue;
    const Burst& burst = survey.bursts[i];
    PlannedJob job;
    job.number = jobs.size() + 1;
    job.stem = stems[i];
    job.burst = i;
    job.frames = burst.frames.size();
    job.listPath = joinPath(layout.planFolder, "lists/" + jobName(job.number) + ".txt");
    job.outputs = outputsOf(stems[i], layout);
    job.statusPath = joinPath(layout.planFolder, "status/" + stems[i] + ".status");
    const NefFrameInfo& facts = burst.frames.front()->facts.frame;
    job.peakMiB = estimatedPeakMiB(facts.width, facts.height, job.frames, job.outputs.size());
    job.outputBytes =
        estimatedOutputBytes(facts.width, facts.height, job.frames, job.outputs.size());
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::string jobsTable(const std::vector<PlannedJob>& jobs) {
  std::string text = kHeader;
  for (const PlannedJob& job : jobs) {
    text += std::to_string(job.number) + '\t' + job.stem + '\t' + std::to_string(job.frames) +
            '\t' + job.listPath + '\t' + joined(job.outputs, '|') + '\t' + job.statusPath + '\t' +
            std::to_string(job.peakMiB) + '\t' + std::to_string(job.outputBytes) + '\n';
  }
  return text;
}

bool parseJobsTable(const std::string& text, std::vector<PlannedJob>& jobs, std::string& error) {
  jobs.clear();
  if (text.rfind(kHeader, 0) != 0) return error = "not a job table (its header differs)", false;
  std::istringstream lines(text.substr(std::string(kHeader).size()));
  std::size_t lineNumber = 1;
  for (std::string line; std::getline(lines, line);) {
    ++lineNumber;
    const std::vector<std::string> parts = fields(line, '\t');
    PlannedJob job;
    std::uint64_t number = 0, frames = 0;
    const bool ok = parts.size() == 8 && parseCount(parts[0], number) &&
                    number == jobs.size() + 1 && parseCount(parts[2], frames) &&
                    parseCount(parts[6], job.peakMiB) && parseCount(parts[7], job.outputBytes) &&
                    !parts[3].empty() && !parts[4].empty() && !parts[5].empty();
    if (!ok)
      return error = "line " + std::to_string(lineNumber) + " of the job table is damaged", false;
    job.number = number;
    job.stem = parts[1];
    job.frames = frames;
    job.listPath = parts[3];
    job.outputs = fields(parts[4], '|');
    job.statusPath = parts[5];
    jobs.push_back(std::move(job));
  }
  return true;
}

}  // namespace zelvatrin::bursts
