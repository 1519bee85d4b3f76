/*
 * Sorts scanned frames into bursts and gives each one a verdict. groupBursts looks at every frame
 * once. Unreadable and merged files are only counted. Frames with a burst flag and a nonzero shot
 * number are grouped under a key built from their record. Other frames that look like pixel shift
 * wait in a pool, which addGuessedRuns cuts into runs of consecutive file numbers. The rest count
 * as single shots. makeBurst turns each group into a Burst: it orders the frames by shot, sets the
 * expected length from the highest shot, lists missing and repeated shots, then picks the verdict.
 */
#include "bursts/burst_grouping.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace zelvatrin::bursts {
namespace {

// The lengths a pixel-shift burst can have; burstLengthFor takes the first one that reaches the
// highest shot.
constexpr std::uint32_t kBurstLengths[] = {4, 8, 16, 32};

using Member = std::pair<std::uint32_t, const ScannedFrame*>;  // shot number, frame

// A frame counts as pixel shift when its status is PixelShiftOk, Not14Bit or
// UnrecognisedMakerNote; for any other status the burst record's own flag decides.
bool marksPixelShift(const BurstFrameFacts& facts) {
  switch (facts.frame.status) {
    case FrameStatus::PixelShiftOk:
    case FrameStatus::Not14Bit:
    case FrameStatus::UnrecognisedMakerNote: return true;
    default: return facts.burst.pixelShift;
  }
}

bool sameSize(const ScannedFrame& a, const ScannedFrame& b) {
  return a.facts.frame.width == b.facts.frame.width && a.facts.frame.height == b.facts.frame.height;
}

// Shot numbers against 1..expected: which are missing and which are held twice.
void countShots(Burst& burst) {
  // Shots are sorted, so equal numbers sit side by side, and checking the last entry of repeated
  // records each number once: shots 1,2,2,2,3 give repeated {2}.
  for (std::size_t i = 1; i < burst.shots.size(); ++i) {
    const std::uint32_t shot = burst.shots[i];
    if (shot == burst.shots[i - 1] && (burst.repeated.empty() || burst.repeated.back() != shot)) {
      burst.repeated.push_back(shot);
    }
  }
  // Shots above expectedShots are not reported here; verdictOf catches them as out of range.
  for (std::uint32_t shot = 1; shot <= burst.expectedShots; ++shot) {
    if (!std::binary_search(burst.shots.begin(), burst.shots.end(), shot)) {
      burst.missing.push_back(shot);
    }
  }
}

// The checks run in a fixed order, and the first one that fails names the burst: a burst with
// mixed sizes and a missing shot is MixedSizes, not Incomplete. Both callers in this file pass at
// least one member, so frames.front() always exists.
BurstVerdict verdictOf(const Burst& burst, bool pixelShift) {
  if (!pixelShift) return BurstVerdict::NotPixelShift;
  const ScannedFrame& first = *burst.frames.front();
  for (const ScannedFrame* frame : burst.frames) {
    if (!sameSize(first, *frame)) return BurstVerdict::MixedSizes;
  }
  if (!burst.repeated.empty()) return BurstVerdict::RepeatedShots;
  // A highest shot above 32 still gets expectedShots 32 (shot 40 gives 32), so such a burst lands
  // here as Incomplete even when no shot in 1..32 is missing.
  const bool outOfRange = burst.shots.front() == 0 || burst.shots.back() > burst.expectedShots;
  if (!burst.missing.empty() || outOfRange) return BurstVerdict::Incomplete;
  return BurstVerdict::Complete;
}

Burst makeBurst(std::vector<Member> members, bool pixelShift, bool guessed) {
  // Ties on shot number are broken by display name, so repeated shots come out in a fixed order
  // whatever order the frames arrived in.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return std::tie(a.first, a.second->displayName) < std::tie(b.first, b.second->displayName);
  });
  Burst burst;
  burst.guessed = guessed;
  for (const auto& [shot, frame] : members) {
    burst.shots.push_back(shot);
    burst.frames.push_back(frame);
  }
  // Without pixel shift, expectedShots stays 0 and missing and repeated stay empty; verdictOf then
  // returns NotPixelShift before looking at them.
  if (pixelShift) {
    burst.expectedShots = burstLengthFor(burst.shots.back());
    countShots(burst);
  }
  burst.verdict = verdictOf(burst, pixelShift);
  return burst;
}

// Frames of one burst share the card folder, first file number and slot of their record;
// the model and the folder they were found in keep copies of a card apart.
std::string recordKey(const ScannedFrame& frame) {
  const nef_metadata::BurstRecord& record = frame.facts.burst;
  // The text fields are joined with newlines and the record numbers with '/' into one map key, so
  // frames share a burst only when folder, model, slot, record folder, first number and image type
  // all match.
  return frame.folder + '\n' + frame.facts.frame.model + '\n' + std::to_string(record.slot()) +
         '/' + std::to_string(record.folder()) + '/' + std::to_string(record.firstNumber()) + '/' +
         std::to_string(record.imageType());
}

// The next frame continues a guessed run when it has the next file number and looks the same.
bool continuesRun(const ScannedFrame& previous, const ScannedFrame& next, std::size_t runLength) {
  const long long number = fileNumberOf(previous.displayName);
  // Runs stop at 32 frames, so a 33rd consecutive frame starts a new run; a previous name without
  // a number (-1) never continues a run.
  return runLength < 32 && number >= 0 && fileNumberOf(next.displayName) == number + 1 &&
         previous.folder == next.folder && previous.facts.frame.model == next.facts.frame.model &&
         sameSize(previous, next) && previous.facts.captureSettings == next.facts.captureSettings;
}

void addGuessedRuns(std::vector<const ScannedFrame*> pool, std::vector<Burst>& bursts) {
  // Sorting by folder, then by numeric file number, puts consecutive frames of one folder side by
  // side; names without a number (-1) sort first in their folder and each ends up in a run of one.
  std::sort(pool.begin(), pool.end(), [](const ScannedFrame* a, const ScannedFrame* b) {
    return std::make_tuple(a->folder, fileNumberOf(a->displayName), a->displayName) <
           std::make_tuple(b->folder, fileNumberOf(b->displayName), b->displayName);
  });
  std::vector<Member> run;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (!run.empty() && !continuesRun(*run.back().second, *pool[i], run.size())) {
      bursts.push_back(makeBurst(std::move(run), true, true));
      run.clear();
    }
    // Guessed frames are numbered by their position in the run, from 1 upward: DSC_0020 and
    // DSC_0021 become shots 1 and 2 of a guessed 4-shot burst that is missing 3 and 4.
    run.emplace_back(static_cast<std::uint32_t>(run.size() + 1), pool[i]);
  }
  if (!run.empty()) bursts.push_back(makeBurst(std::move(run), true, true));
}

}  // namespace

// 4 gives 4 and 9 gives 16; anything above 32 falls through to 32.
std::uint32_t burstLengthFor(std::uint32_t highestShot) {
  for (const std::uint32_t length : kBurstLengths) {
    if (highestShot <= length) return length;
  }
  return 32;
}

long long fileNumberOf(const std::string& displayName) {
  // Both separators are accepted. The extension is cut at the last dot, and a name without a dot
  // keeps its whole text.
  const std::size_t slash = displayName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? displayName : displayName.substr(slash + 1);
  name = name.substr(0, name.rfind('.'));
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  // No trailing digits, or more than nine of them, gives -1; at most nine digits always fit in a
  // long long for stoll.
  if (start == name.size() || name.size() - start > 9) return -1;
  return std::stoll(name.substr(start));
}

BurstSurvey groupBursts(const std::vector<ScannedFrame>& frames) {
  BurstSurvey survey;
  // Keyed by recordKey. The bool is set when any member looks like pixel shift, so one marked
  // frame makes the whole group count as pixel shift.
  std::map<std::string, std::pair<std::vector<Member>, bool>> byRecord;
  std::vector<const ScannedFrame*> guessPool;
  for (const ScannedFrame& frame : frames) {
    const BurstFrameFacts& facts = frame.facts;
    const FrameStatus status = facts.frame.status;
    // These statuses are checked first, so such files never join a burst, even when they carry a
    // burst record.
    if (status == FrameStatus::Unreadable || status == FrameStatus::AlreadyMerged) {
      ++survey.otherFiles;
    } else if (facts.burst.present && facts.burst.burstFlag() && facts.burst.shotNumber != 0) {
      auto& [members, pixelShift] = byRecord[recordKey(frame)];
      members.emplace_back(facts.burst.shotNumber, &frame);
      pixelShift = pixelShift || marksPixelShift(facts);
    } else if (marksPixelShift(facts)) {
      guessPool.push_back(&frame);
    } else {
      ++survey.singleShots;
    }
  }
  for (auto& [key, group] : byRecord) {
    // The map hands out groups in key order; the sort below sets the order callers see.
    survey.bursts.push_back(makeBurst(std::move(group.first), group.second, false));
  }
  addGuessedRuns(std::move(guessPool), survey.bursts);
  // Bursts are ordered by the display name of their lowest-shot frame, which is not always their
  // alphabetically first frame.
  std::sort(survey.bursts.begin(), survey.bursts.end(), [](const Burst& a, const Burst& b) {
    return a.frames.front()->displayName < b.frames.front()->displayName;
  });
  return survey;
}

}  // namespace zelvatrin::bursts
