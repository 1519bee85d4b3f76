#include "nef/preflight.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "nef/burst_facts.h"
#include "nef/sequence_checks.h"

namespace zelvatrin {
namespace {

// Problem classes in the order they are reported: only the first non-empty one is.
struct ProblemClass {
  FrameStatus status;
  PreflightProblem problem;
};
constexpr std::array<ProblemClass, 4> kProblemClasses{{
    {FrameStatus::Unreadable, PreflightProblem::Unreadable},
    {FrameStatus::AlreadyMerged, PreflightProblem::AlreadyMerged},
    {FrameStatus::NotPixelShift, PreflightProblem::NotPixelShift},
    {FrameStatus::Not14Bit, PreflightProblem::Not14Bit},
}};

std::vector<FlaggedFrame> framesWithStatus(const SequenceFrames& sequence, FrameStatus status) {
  std::vector<FlaggedFrame> flagged;
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    if (sequence.frames[i].status == status) flagged.push_back(sequence.flagged(i));
  }
  return flagged;
}

// The first frame with a model sets the model and size every later frame must match.
struct Reference {
  bool found = false;
  std::size_t position = 0;
  std::string model;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool hasSize() const { return width != 0 && height != 0; }
};

// The size frames are compared by: the reference's, or when it has none the first later
// frame's that has one, so one frame without a size does not switch the comparison off.
struct SizeReference {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool hasSize(const NefFrameInfo& frame) { return frame.width != 0 && frame.height != 0; }

bool differsFrom(const Reference& reference, SizeReference& size, const NefFrameInfo& frame) {
  if (!frame.model.empty() && frame.model != reference.model) return true;
  if (!hasSize(frame)) return false;
  if (size.width == 0) {
    size = {frame.width, frame.height};
    return false;
  }
  return frame.width != size.width || frame.height != size.height;
}

std::vector<std::size_t> findMismatches(const std::vector<NefFrameInfo>& frames,
                                        Reference& reference) {
  std::vector<std::size_t> mismatches;
  SizeReference size;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const NefFrameInfo& frame = frames[i];
    if (reference.found) {
      if (differsFrom(reference, size, frame)) mismatches.push_back(i);
    } else if (!frame.model.empty()) {
      reference = {true, i, frame.model, frame.width, frame.height};
      if (reference.hasSize()) size = {frame.width, frame.height};
    }
  }
  return mismatches;
}

}  // namespace

FlaggedFrame SequenceFrames::flagged(std::size_t position, std::size_t repeats) const {
  FlaggedFrame frame;
  frame.position = position;
  if (position < paths.size()) frame.path = paths[position];
  if (position < frames.size()) {
    frame.model = frames[position].model;
    frame.width = frames[position].width;
    frame.height = frames[position].height;
  }
  if (position < bursts.size()) frame.burst = bursts[position];
  frame.repeats = repeats;
  return frame;
}

PreflightFinding checkPixelShiftSequence(const std::vector<std::string>& inputPaths) {
  // Every frame is inspected before anything is decided, so one bad frame hides no other.
  SequenceFrames sequence{inputPaths, {}, {}};
  sequence.frames.reserve(inputPaths.size());
  sequence.bursts.reserve(inputPaths.size());
  for (const auto& path : inputPaths) {
    BurstFrameFacts facts = inspectBurstFrame(path);
    sequence.frames.push_back(std::move(facts.frame));
    sequence.bursts.push_back(facts.burst);
  }

  const auto found = [&](PreflightFinding finding) {
    finding.frameCount = inputPaths.size();
    return finding;
  };
  for (const ProblemClass& problem : kProblemClasses) {
    auto flagged = framesWithStatus(sequence, problem.status);
    if (flagged.empty()) continue;
    PreflightFinding finding;
    finding.problem = problem.problem;
    finding.frames = std::move(flagged);
    return found(std::move(finding));
  }
  // A size beyond any camera is damage: named as such before it could read as another camera.
  if (auto finding = oversizedFrames(sequence); finding.problem != PreflightProblem::None) {
    return found(std::move(finding));
  }
  Reference reference;
  const auto mismatches = findMismatches(sequence.frames, reference);
  PreflightFinding finding;
  if (reference.found) {
    finding.reference = sequence.flagged(reference.position);
  }
  if (!mismatches.empty()) {
    finding.problem = PreflightProblem::MixedCameras;
    for (const std::size_t position : mismatches)
      finding.frames.push_back(sequence.flagged(position));
    return found(std::move(finding));
  }
  if (auto problem = burstSequenceProblem(sequence); problem.problem != PreflightProblem::None) {
    return found(std::move(problem));
  }
  finding.all14Bit =
      std::all_of(sequence.frames.begin(), sequence.frames.end(),
                  [](const NefFrameInfo& frame) { return frame.bitsPerSample == 14; });
  return found(std::move(finding));
}

}  // namespace zelvatrin
