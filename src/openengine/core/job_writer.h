#pragma once
// The one loop both jobs write their DNG with: band by band, a progress report after each.

#include <cstdint>
#include <functional>

#include "openengine/core/job_context.h"
#include "openengine/core/job_progress.h"
#include "openengine/dng/dng_writer.h"

namespace zelvatrin::openengine {

/// The rows of a job's output image, handed to the writer a band at a time.
struct OutputBands {
  std::uint32_t height = 0;
  std::uint32_t bandRows = 0;
  /// The job's percent when writing starts; writing takes the rest up to 100.
  std::int32_t startPercent = 0;
  /// Rows [first, first + rows) as interleaved RGB, valid until the next call.
  std::function<const std::uint16_t*(std::uint32_t first, std::uint32_t rows)> band;
  /// When set, runs during each band's write (while the encoders work on it) and readies
  /// rows [first, first + rows) for the next call of `band`; not called after the last band.
  std::function<void(std::uint32_t first, std::uint32_t rows)> ready;
};

/// Passes `code` to the request's write-error callback, if any; always false.
bool reportWriteError(const JobContext& context, int code);

/// Writes every band of `bands` to the opened `writer` and finishes the file; false after
/// a write failure (passed to the write-error callback) or a cancellation.
bool writeBands(const JobContext& context, DngWriter& writer, const OutputBands& bands,
                JobProgress& progress);

}  // namespace zelvatrin::openengine
