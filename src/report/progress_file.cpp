#include "report/progress_file.h"

#include <mutex>

#include "report/replace_file.h"

namespace zelvatrin {

std::string formatProgressRecord(std::int32_t percent, std::int32_t job, std::int32_t total) {
  return std::to_string(percent) + "\t" + std::to_string(job) + "\t" + std::to_string(total) + "\n";
}

void writeProgressRecord(const std::string& path, std::int32_t percent, std::int32_t job,
                         std::int32_t total) {
  if (path.empty()) return;
  // An engine may report from several threads; two writes at once would share one
  // temporary file name, so they take turns.
  static std::mutex turns;
  const std::lock_guard<std::mutex> lock(turns);
  replaceFileContents(path, formatProgressRecord(percent, job, total));
}

}  // namespace zelvatrin
