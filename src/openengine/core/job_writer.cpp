/*
 * Streams a job's output image to the DNG writer band by band, letting an optional callback ready
 * the next band while each one is written, and spreads the percent left after startPercent over
 * the rows written. Write failures go to the request's write-error callback; a cancellation
 * returns false with nothing reported.
 */
#include "openengine/core/job_writer.h"

#include <algorithm>

#include "openengine/common/stage_times.h"

namespace zelvatrin::openengine {

bool reportWriteError(const JobContext& context, int code) {
  if (context.request.writeError != nullptr) context.request.writeError(code);
  return false;
}

bool writeBands(const JobContext& context, DngWriter& writer, const OutputBands& bands,
                JobProgress& progress) {
  for (std::uint32_t row = 0; row < bands.height; row += bands.bandRows) {
    // The last band may be shorter: height 1000 in 256-row bands ends with 232 rows.
    const std::uint32_t rows = std::min(bands.bandRows, bands.height - row);
    const std::uint32_t nextRow = row + rows;
    std::function<void()> alongside;
    if (bands.ready)
      alongside = [&] {
        if (nextRow < bands.height)
          bands.ready(nextRow, std::min(bands.bandRows, bands.height - nextRow));
      };
    if (!writer.writeRows(bands.band(row, rows), rows, alongside))
      return reportWriteError(context, writer.errorCode());
    const auto percent =
        bands.startPercent + static_cast<std::int32_t>(std::int64_t{100 - bands.startPercent} *
                                                       (row + rows) / bands.height);
    // Held at 99 until finish() succeeds, so 100 is reported only for a complete file.
    if (progress.report(std::min(percent, 99))) return false;
  }
  StageTimer finishing("last tiles, previews, directories");
  if (!writer.finish()) return reportWriteError(context, writer.errorCode());
  finishing.stop();
  return !progress.report(100);
}

}  // namespace zelvatrin::openengine
