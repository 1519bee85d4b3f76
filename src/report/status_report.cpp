#include "report/status_report.h"

#include <cstdio>

#include "platform/one_line_text.h"
#include "report/replace_file.h"

namespace zelvatrin {

std::string formatStatusReport(const RunReport& report) {
  std::string text = "CODE=" + std::to_string(report.code) + "\n";
  // Each of these lines is one field; only the message block may span lines.
  text += "STATUS=" + oneLineText(report.status) + "\n";
  if (!report.summary.empty()) text += "SUMMARY=" + oneLineText(report.summary) + "\n";
  for (const auto& output : report.outputs) text += "OUTPUT=" + oneLineText(output) + "\n";
  if (!report.message.empty()) {
    text += "---MESSAGE---\n";
    text += report.message;
    if (report.message.back() != '\n') text += '\n';
  }
  return text;
}

void writeStatusReport(std::string_view statusPathUtf8, const RunReport& report) {
  if (statusPathUtf8.empty()) return;
  const FileReplaceResult result = replaceFileContents(statusPathUtf8, formatStatusReport(report));
  if (result.written) return;
  // The plug-in would otherwise find no report, or an earlier run's, without a word.
  const std::string line =
      "[ERROR] Status file could not be written: " + oneLineText(statusPathUtf8) + " (" +
      result.reason + ")\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zelvatrin
