#pragma once

#include <cstdint>
#include <string>

namespace zelvatrin {

/// "pct\tjob\ttotal\n".
std::string formatProgressRecord(std::int32_t percent, std::int32_t job, std::int32_t total);

/// Replaces the progress file at `path` with one record. Does nothing when `path` is "";
/// concurrent callers take turns. Silent on failure.
void writeProgressRecord(const std::string& path, std::int32_t percent, std::int32_t job,
                         std::int32_t total);

}  // namespace zelvatrin
