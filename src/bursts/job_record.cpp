/*
 * Writes, reads and checks the small text record a job keeps beside its status file. jobKey hashes
 * the list content, the options that shape output and the output paths. A run stores that key with
 * its result and each output's size through jobRecordText, and parseJobRecord reads it back.
 * recordShowsMerged then accepts a merge only while the result, the key and every recorded size
 * still match, so a later run can skip the job.
 */
#include "bursts/job_record.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "bursts/burst_lists.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

// FNV-1a, 64 bits: a change of any byte shows; no one forges a plan against it.
std::uint64_t fnv1a(const std::string& text, std::uint64_t hash = 14695981039346656037ull) {
  // Each byte goes in as unsigned char, so bytes above 127 are not sign-extended before the XOR.
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    // A newline inside a field would start a new line, which parseJobRecord would read as another
    // field or drop.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Options that change what is written: not the console's (-q) nor the permission to replace
// (-f), so a rerun with either still finds its merge.
bool shapesOutput(const std::string& option) {
  return option != "-q" && option != "--quiet" && option != "-f" && option != "--force";
}

}  // namespace

std::string jobRecordPath(const PlannedJob& job) {
  const std::string& status = job.statusPath;
  const std::string suffix = ".status";
  // Example: "status/0007.status" gives "status/0007.job"; a path without the suffix just gets
  // ".job" appended.
  const bool ends = status.size() >= suffix.size() &&
                    status.compare(status.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (ends ? status.substr(0, status.size() - suffix.size()) : status) + ".job";
}

std::string jobKey(const Plan& plan, const PlannedJob& job, const std::string& listText) {
  // The NUL separators keep text that moves from the list into the options, or from the options
  // into the outputs, from hashing the same.
  std::string text = listText + '\0';
  for (const std::string& option : plan.options) {
    if (shapesOutput(option)) text += option + '\n';
  }
  text += '\0';
  for (const std::string& output : job.outputs) text += output + '\n';
  char hex[24];
  // Sixteen zero-padded hex digits always fit the 24-byte buffer.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
  return hex;
}

std::string jobRecordText(const JobRecord& record) {
  std::string text = "RESULT=" + record.result + "\nKEY=" + record.key +
                     "\nCODE=" + std::to_string(record.exitCode) +
                     "\nSTATUS=" + oneLine(record.statusToken) +
                     "\nREASON=" + oneLine(record.reason) + "\nSTARTED=" + record.started +
                     "\nFINISHED=" + record.finished + "\n";
  for (const auto& [path, size] : record.outputs)
    text += "OUTPUT=" + std::to_string(size) + "\t" + path + "\n";
  return text;
}

JobRecord parseJobRecord(const std::string& text) {
  JobRecord record;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Only the first '=' splits, so a value may itself hold '='; a name seen twice keeps its last
    // value.
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "RESULT") record.result = value;
    if (name == "KEY") record.key = value;
    // A CODE that is not a number reads as 0.
    if (name == "CODE") record.exitCode = std::atoi(value.c_str());
    if (name == "STATUS") record.statusToken = value;
    if (name == "REASON") record.reason = value;
    if (name == "STARTED") record.started = value;
    if (name == "FINISHED") record.finished = value;
    const std::size_t tab = value.find('\t');
    // The size must take 1 to 19 characters before the tab; strtoull stops reading at the tab.
    if (name == "OUTPUT" && tab != std::string::npos && tab > 0 && tab <= 19)
      record.outputs.emplace_back(value.substr(tab + 1), std::strtoull(value.c_str(), nullptr, 10));
  }
  // Written whole and moved into place, so a record without its last line is not ours.
  if (record.key.empty()) record.result.clear();
  return record;
}

JobRecord readJobRecord(const PlannedJob& job) {
  return parseJobRecord(readTextFile(jobRecordPath(job)));
}

bool recordShowsMerged(const JobRecord& record, const std::string& key) {
  // A merged record with no outputs never counts, so a job is not skipped on its result word
  // alone.
  if (record.result != "merged" || record.key != key || record.outputs.empty()) return false;
  for (const auto& [path, size] : record.outputs) {
    std::error_code error;
    // A missing file sets error, and a different size means the file was rewritten or cut short
    // since.
    if (fileSize(pathFromUtf8(path), error) != size || error) return false;
  }
  return true;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  // std::gmtime's shared result is fine here: records are written by one thread.
  const std::tm* parts = std::gmtime(&now);
  char text[32] = "";
  // If gmtime fails, the text stays empty.
  if (parts != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", parts);
  return text;
}

}  // namespace zelvatrin::bursts
