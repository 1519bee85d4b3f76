#pragma once
// Where a job's frames lie: the job's part of the shift pattern, measured shifts checked
// against it, and the burst records that decide when content cannot be compared.

#include <cstddef>
#include <string>
#include <vector>

#include "openengine/core/handheld_job.h"
#include "openengine/core/job_context.h"
#include "openengine/merge/placement/burst_placement.h"
#include "openengine/merge/placement/job_plan.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// The pattern shifts of the job's frames, in job order.
std::vector<FrameShift> jobPattern(const MergeJob& job);

/// The file names of the job's frames, in job order, for messages.
std::vector<std::string> jobFrameNames(const JobContext& context, const MergeJob& job);

/// The pattern slot of job frame `index`: by its burst record when that names a shot of
/// this job, else by its place in the job.
std::size_t patternSlot(const MergeJob& job, std::size_t index, const BurstRecord& record);

/// True when every frame's burst record names a different shot of the job.
bool recordsPlaceAll(const MergeJob& job, const std::vector<BurstRecord>& records);

/// Warns on stderr when some of `frames` frames were placed by shot number for lack of texture.
void warnUnmeasured(const BurstPlacement& placement, std::size_t frames);

/// After measured shifts left the pattern (`misfit` says how): true, with a warning, when
/// the burst records place every frame; false after the refusal line otherwise.
bool fallBackOnRecords(const MergeJob& job, const std::vector<BurstRecord>& records,
                       const std::string& misfit);

/// Measures the shifts of a whole-pixel job's decoded `frames` against its first frame and
/// checks them against the pattern; false after a refusal (one line on stderr). With
/// `handheld`, shifts off the pattern are first checked for a hand-held burst: when it is
/// one, `handheld` says so (and how to place the frames) and `shifts` stays empty.
bool measureJobShifts(const JobContext& context, const MergeJob& job,
                      const std::vector<NefFrame>& frames, std::vector<FrameShift>& shifts,
                      HandheldFinding* handheld = nullptr);

}  // namespace zelvatrin::openengine
