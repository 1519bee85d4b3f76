#pragma once

#include <cstdint>
#include <string>

namespace zelvatrin {

/// "pct\tjob\ttotal\n".
std::string formatProgressRecord(std::int32_t percent, std::int32_t job, std::int32_t total);

/// Replaces the progress file (runSettings().progressFilePath) with one record. Does nothing
/// without a progress file; concurrent callers take turns. Silent on failure.
void writeProgressRecord(std::int32_t percent, std::int32_t job, std::int32_t total);

}  // namespace zelvatrin
