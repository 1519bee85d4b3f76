/*
 * Places a job's frames in its shift pattern. Measured shifts are checked against the pattern; on
 * a misfit a hand-held check (when asked for) runs first, then the burst records decide. A
 * record's shot number is one-based while job shots are zero-based, and a frame without a usable
 * record keeps its place in the job. measureJobShifts runs the whole path: measure, check,
 * hand-held check, then place again by records.
 */
#include "openengine/core/job_shifts.h"

#include <cstdint>

#include "openengine/common/engine_log.h"
#include "platform/fs.h"

namespace zelvatrin::openengine {
bool recordsPlaceAll(const MergeJob& job, const std::vector<BurstRecord>& records) {
  std::vector<char> seen(job.frames.size(), 0);
  for (const auto& record : records) {
    // SIZE_MAX as the fallback index puts a frame without a matching record out of range, so it
    // fails; a second record naming the same shot fails too.
    const std::size_t slot = patternSlot(job, SIZE_MAX, record);
    if (slot >= seen.size() || seen[slot]) return false;
    seen[slot] = 1;
  }
  // Fewer records than job frames would leave slots empty, so the counts must match as well.
  return records.size() == job.frames.size();
}

std::vector<FrameShift> jobPattern(const MergeJob& job) {
  std::vector<FrameShift> pattern;
  for (const auto& f : job.frames) pattern.push_back(frameShift(job.burstShots, f.shot));
  return pattern;
}

std::vector<std::string> jobFrameNames(const JobContext& context, const MergeJob& job) {
  std::vector<std::string> names;
  for (const auto& f : job.frames)
    names.push_back(displayFileName(context.request.inputPaths[f.inputIndex]));
  return names;
}

std::size_t patternSlot(const MergeJob& job, std::size_t index, const BurstRecord& record) {
  if (record.present && record.shotNumber >= 1)
    for (std::size_t k = 0; k < job.frames.size(); ++k)
      if (job.frames[k].shot + 1 == record.shotNumber) return k;
  return index;
}

void warnUnmeasured(const BurstPlacement& placement, std::size_t frames) {
  if (placement.unmeasuredCount() > 0)
    logWarning(
        std::to_string(placement.unmeasuredCount()) + " of " + std::to_string(frames) +
        " frames have too little texture to measure their shift; placed by their shot numbers");
}

// Content that cannot be compared between frames (moving subjects, or colour detail with no
// common luminance) gives shifts off the pattern while the camera's records are complete:
// those records then decide, and the stderr line says which measurements disagreed.
bool fallBackOnRecords(const MergeJob& job, const std::vector<BurstRecord>& records,
                       const std::string& misfit) {
  if (!recordsPlaceAll(job, records)) return logError(misfit);
  logWarning(misfit + "; placing the frames by their shot numbers instead");
  return true;
}

bool measureJobShifts(const JobContext& context, const MergeJob& job,
                      const std::vector<NefFrame>& frames, std::vector<FrameShift>& shifts,
                      HandheldFinding* handheld) {
  std::vector<BurstRecord> records;
  for (const auto& frame : frames) records.push_back(frame.burst);
  BurstPlacement measured(jobPattern(job), jobFrameNames(context, job));
  for (std::size_t i = 0; i < frames.size(); ++i)
    measured.place(i, patternSlot(job, i, frames[i].burst), frames[i].cfa);
  warnUnmeasured(measured, frames.size());
  const auto misfit = measured.check();
  // A whole-pixel job's pattern holds whole-pixel shifts only, so these halve exactly.
  if (misfit.empty()) return shifts = measured.shifts(), true;
  if (handheld != nullptr) {
    *handheld = examineHandheld(job, frames, recordsPlaceAll(job, records));
    // When hand-held, shifts stays empty and the caller merges by the finding's poses instead.
    if (handheld->handheld) return logWarning(misfit + "; " + describeHandheld(*handheld)), true;
  }
  if (!fallBackOnRecords(job, records, misfit)) return false;
  // Reached only when every record names a distinct shot of the job, so each frame lands in its
  // own recorded slot.
  BurstPlacement byRecords(jobPattern(job), jobFrameNames(context, job), true);
  for (std::size_t i = 0; i < frames.size(); ++i)
    byRecords.place(i, patternSlot(job, i, frames[i].burst), frames[i].cfa);
  // This second check can still refuse; its error line then ends the job.
  if (const auto error = byRecords.check(); !error.empty()) return logError(error);
  return shifts = byRecords.shifts(), true;
}

}  // namespace zelvatrin::openengine
