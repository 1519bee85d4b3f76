#pragma once
// Sorts the frames found in a folder into bursts. Frames carrying the camera's burst
// record are grouped by it; pixel-shift frames without one are grouped by consecutive
// file numbers and identical capture settings, which is only a guess.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nef/burst_facts.h"

namespace zelvatrin::bursts {

/// One .NEF file that was looked at.
struct ScannedFrame {
  std::string path;         // UTF-8, as found while walking the folder
  std::string displayName;  // path relative to the folder that was listed
  std::string folder;       // UTF-8 text of the file's own folder
  BurstFrameFacts facts;
};

enum class BurstVerdict { Complete, Incomplete, RepeatedShots, MixedSizes, NotPixelShift };

/// One burst: its frames in shot order and what can be done with it.
struct Burst {
  std::vector<const ScannedFrame*> frames;
  std::vector<std::uint32_t> shots;     // shot number of each frame, ascending
  std::uint32_t expectedShots = 0;      // 4, 8, 16 or 32 (0 when not pixel shift)
  std::vector<std::uint32_t> missing;   // shot numbers absent from 1..expectedShots
  std::vector<std::uint32_t> repeated;  // shot numbers held by more than one frame
  BurstVerdict verdict = BurstVerdict::Incomplete;
  bool guessed = false;  // grouped without a burst record
};

/// Everything the listing found.
struct BurstSurvey {
  std::vector<Burst> bursts;    // ordered by the display name of their first frame
  std::size_t singleShots = 0;  // readable frames that belong to no burst
  std::size_t otherFiles = 0;   // unreadable files and merged results
};

/// The smallest burst length (4, 8, 16, 32) that holds `highestShot`; 32 above that.
std::uint32_t burstLengthFor(std::uint32_t highestShot);

/// The file number at the end of a file name's stem ("DSC_0103.NEF" gives 103); -1 if none.
long long fileNumberOf(const std::string& displayName);

/// Groups the frames; the survey points into `frames`, which must outlive it.
BurstSurvey groupBursts(const std::vector<ScannedFrame>& frames);

}  // namespace zelvatrin::bursts
