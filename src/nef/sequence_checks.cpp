/*
 * Pre-flight checks over a sequence of inspected frames, each returning a PreflightFinding whose
 * frames are named through SequenceFrames::flagged. oversizedFrames flags each frame for which
 * tiff::RawImageLimits::fits returns false. burstSequenceProblem runs the other checks in a fixed
 * order and returns the first that finds anything: a file named twice, then, among frames whose
 * burst record is present, differing burst starts, a repeated shot number and, when every frame
 * has a record, a gap in the shot numbers. findingOf turns an empty frame list into a finding with
 * problem None, so callers test the problem.
 */
#include "nef/sequence_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"
#include "tiff/raw_image_limits.h"

namespace zelvatrin {
namespace {

// An empty list gives the default finding, whose problem is None, so no check can report a problem
// without naming a frame.
PreflightFinding findingOf(PreflightProblem problem, std::vector<FlaggedFrame> frames) {
  PreflightFinding finding;
  if (frames.empty()) return finding;
  finding.problem = problem;
  finding.frames = std::move(frames);
  return finding;
}

// Another spelling of one path, or a hard link, names the same file: only the file system
// can tell, so it is asked when the texts differ.
bool sameFile(const std::string& first, const std::string& second) {
  return first == second || isSameFile(pathFromUtf8(first), pathFromUtf8(second));
}

// Every position of `positions` after the first, with the first earlier one that `same`
// pairs it with.
template <typename Same>
std::vector<FlaggedFrame> repeatsAmong(const SequenceFrames& sequence,
                                       const std::vector<std::size_t>& positions, Same same) {
  std::vector<FlaggedFrame> repeats;
  // Each later position is paired with its lowest earlier match, and the break keeps it to one
  // entry. For example, paths [a, b, a, a] give (2 with 0) and (3 with 0), not (3 with 2).
  // Quadratic in the number of positions.
  for (std::size_t later = 1; later < positions.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (!same(positions[earlier], positions[later])) continue;
      repeats.push_back(sequence.flagged(positions[later], positions[earlier]));
      break;
    }
  }
  return repeats;
}

std::vector<std::size_t> allPositions(std::size_t count) {
  std::vector<std::size_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) positions[i] = i;
  return positions;
}

PreflightFinding repeatedFiles(const SequenceFrames& sequence) {
  const auto& paths = sequence.paths;
  return findingOf(
      PreflightProblem::RepeatedFiles,
      repeatsAmong(sequence, allPositions(paths.size()),
                   [&](std::size_t a, std::size_t b) { return sameFile(paths[a], paths[b]); }));
}

std::vector<std::size_t> recordedPositions(const std::vector<nef_metadata::BurstRecord>& bursts) {
  std::vector<std::size_t> recorded;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (bursts[i].present) recorded.push_back(i);
  }
  return recorded;
}

// The first recorded frame sets the burst; the whole identity field is compared, as the
// engine compares it.
PreflightFinding mixedBursts(const SequenceFrames& sequence,
                             const std::vector<std::size_t>& recorded) {
  const auto& bursts = sequence.bursts;
  // Precondition: `recorded` is not empty, because front() on an empty vector is undefined;
  // burstSequenceProblem checks this before calling.
  const std::size_t reference = recorded.front();
  std::vector<FlaggedFrame> others;
  for (const std::size_t position : recorded) {
    // The reference never differs from itself, so it is never in `others`. For example, burst
    // starts [X, X, Y] flag position 2 against reference 0.
    if (bursts[position].burstStart != bursts[reference].burstStart) {
      others.push_back(sequence.flagged(position));
    }
  }
  PreflightFinding finding = findingOf(PreflightProblem::MixedBursts, std::move(others));
  if (finding.problem != PreflightProblem::None) finding.reference = sequence.flagged(reference);
  return finding;
}

PreflightFinding repeatedShots(const SequenceFrames& sequence,
                               const std::vector<std::size_t>& recorded) {
  const auto& bursts = sequence.bursts;
  return findingOf(PreflightProblem::RepeatedShots,
                   repeatsAmong(sequence, recorded, [&](std::size_t a, std::size_t b) {
                     return bursts[a].shotNumber == bursts[b].shotNumber;
                   }));
}

// With each shot once, the shots must follow one another: a burst's frames are merged in
// shot order, and a gap leaves a sensor position unsampled.
PreflightFinding missingShot(const SequenceFrames& sequence) {
  const auto& bursts = sequence.bursts;
  // Sorting positions by shot lets neighbours reveal a gap. repeatedShots has already refused
  // duplicates, so from burstSequenceProblem no ties reach here.
  std::vector<std::size_t> byShot = allPositions(bursts.size());
  std::sort(byShot.begin(), byShot.end(), [&](std::size_t a, std::size_t b) {
    return bursts[a].shotNumber < bursts[b].shotNumber;
  });
  for (std::size_t i = 1; i < byShot.size(); ++i) {
    const std::uint32_t before = bursts[byShot[i - 1]].shotNumber;
    const std::uint32_t after = bursts[byShot[i]].shotNumber;
    // After the sort, after >= before, so the unsigned difference cannot wrap, and 0 or 1 means no
    // gap. For example, shots [1, 2, 4] stop at 2 and 4 and report shot 3. Only the first gap is
    // reported.
    if (after - before <= 1) continue;
    PreflightFinding finding =
        findingOf(PreflightProblem::MissingShot,
                  {sequence.flagged(byShot[i - 1]), sequence.flagged(byShot[i])});
    finding.missingShot = before + 1;
    return finding;
  }
  return {};
}

}  // namespace

PreflightFinding oversizedFrames(const SequenceFrames& sequence) {
  std::vector<FlaggedFrame> oversized;
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    if (tiff::RawImageLimits::fits(sequence.frames[i].width, sequence.frames[i].height)) continue;
    oversized.push_back(sequence.flagged(i));
  }
  return findingOf(PreflightProblem::OversizedFrames, std::move(oversized));
}

PreflightFinding burstSequenceProblem(const SequenceFrames& sequence) {
  // Files are compared across all frames, with or without a record. Each later check runs only
  // when the earlier ones found nothing.
  if (auto finding = repeatedFiles(sequence); finding.problem != PreflightProblem::None)
    return finding;
  const std::vector<std::size_t> recorded = recordedPositions(sequence.bursts);
  // With no record present the burst checks have nothing to compare, and mixedBursts needs a
  // non-empty list.
  if (recorded.empty()) return {};
  if (auto finding = mixedBursts(sequence, recorded); finding.problem != PreflightProblem::None) {
    return finding;
  }
  if (auto finding = repeatedShots(sequence, recorded); finding.problem != PreflightProblem::None) {
    return finding;
  }
  // A gap can be judged only when every frame has a record; a single frame without one skips this
  // check.
  if (recorded.size() != sequence.bursts.size()) return {};
  return missingShot(sequence);
}

}  // namespace zelvatrin
