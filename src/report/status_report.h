#pragma once

#include <string>
#include <string_view>

#include "report/run_report.h"

namespace zelvatrin {

/// The bytes of a status report: CODE, STATUS, SUMMARY (if any), OUTPUT lines, message block.
std::string formatStatusReport(const RunReport& report);

/// Replaces the status file with the report; does nothing for an empty path, never fails loudly.
void writeStatusReport(std::string_view statusPathUtf8, const RunReport& report);

}  // namespace zelvatrin
