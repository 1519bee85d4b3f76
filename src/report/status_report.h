#pragma once

#include <string>
#include <string_view>

#include "report/run_report.h"

namespace zelvatrin {

/// The bytes of a status report: CODE, STATUS, SUMMARY (if any), OUTPUT lines, message block.
std::string formatStatusReport(const RunReport& report);

/// Replaces the status file with the report; does nothing for an empty path. A report that
/// cannot be written is said on standard error ("[ERROR] Status file could not be written:
/// <path> (<reason>)"); the caller's outcome and exit code stay as they are.
void writeStatusReport(std::string_view statusPathUtf8, const RunReport& report);

}  // namespace zelvatrin
