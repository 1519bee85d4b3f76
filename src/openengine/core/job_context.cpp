/*
 * Turns rows decoded so far into their share of a job's decode percent, never more than the whole
 * span.
 */
#include "openengine/core/job_context.h"

#include <algorithm>

namespace zelvatrin::openengine {

std::int32_t decodePercent(std::int32_t span, std::uint64_t rowsDecoded, std::size_t frameCount,
                           const JobContext& context) {
  const std::uint64_t total = std::uint64_t{context.frameRows} * frameCount;
  if (total == 0) return 0;
  // Span 60, three 1000-row frames, 1500 rows decoded: 60·1500/3000 = 30; a zero total returns 0
  // instead of dividing.
  return static_cast<std::int32_t>(std::uint64_t(span) * std::min(rowsDecoded, total) / total);
}

}  // namespace zelvatrin::openengine
