#include "report/status_report.h"

#include "report/replace_file.h"

namespace zelvatrin {

std::string formatStatusReport(const RunReport& report) {
  std::string text = "CODE=" + std::to_string(report.code) + "\n";
  text += "STATUS=" + report.status + "\n";
  if (!report.summary.empty()) text += "SUMMARY=" + report.summary + "\n";
  for (const auto& output : report.outputs) text += "OUTPUT=" + output + "\n";
  if (!report.message.empty()) {
    text += "---MESSAGE---\n";
    text += report.message;
    if (report.message.back() != '\n') text += '\n';
  }
  return text;
}

void writeStatusReport(std::string_view statusPathUtf8, const RunReport& report) {
  if (statusPathUtf8.empty()) return;
  replaceFileContents(statusPathUtf8, formatStatusReport(report));
}

}  // namespace zelvatrin
