/*
 * Checks that frames given to the engine belong to one burst. checkSameImageKind compares each
 * frame's raw size, bit depth and compression with the first frame. checkBurst looks only at
 * frames that carry a burst record. It runs three checks in order, each returning "" on success or
 * a one-line message: same burst start, no repeated shot number, and, only when every frame has a
 * record, no gap in the shot numbers. The first failing check's message is returned and the later
 * checks are skipped.
 */
#include "openengine/merge/placement/burst_check.h"

#include <algorithm>
#include <map>

#include "platform/fs.h"

namespace zelvatrin::openengine {
namespace {

std::string nameOf(const BurstEntry& entry) { return displayFileName(entry.path); }

// Every entry is compared with the first, including the first itself; the list must not be empty,
// which checkBurst ensures.
std::string checkSameBurst(const std::vector<const BurstEntry*>& entries) {
  for (const auto* entry : entries)
    if (entry->record.burstStart != entries.front()->record.burstStart)
      return "frames " + nameOf(*entries.front()) + " and " + nameOf(*entry) +
             " come from different pixel-shift bursts";
  return {};
}

std::string checkUniqueShots(const std::vector<const BurstEntry*>& entries) {
  std::map<std::uint32_t, const BurstEntry*> seen;
  for (const auto* entry : entries) {
    // emplace fails on a repeated shot and leaves `it` at the earlier frame, so shots 3, 5, 3 name
    // the first and third frames.
    const auto [it, inserted] = seen.emplace(entry->record.shotNumber, entry);
    if (!inserted)
      return "frames " + nameOf(*it->second) + " and " + nameOf(*entry) + " are both shot " +
             std::to_string(entry->record.shotNumber) + " of their burst";
  }
  return {};
}

// Returns "" when no frame has that shot; checkNoGap only asks for shots taken from the entries
// themselves.
std::string frameWithShot(const std::vector<const BurstEntry*>& entries, std::uint32_t shot) {
  for (const auto* entry : entries)
    if (entry->record.shotNumber == shot) return nameOf(*entry);
  return {};
}

// With every frame's record at hand, the shot numbers must be one unbroken run.
std::string checkNoGap(const std::vector<const BurstEntry*>& entries) {
  std::vector<std::uint32_t> shots;
  for (const auto* entry : entries) shots.push_back(entry->record.shotNumber);
  std::sort(shots.begin(), shots.end());
  // Duplicates are already rejected, so sorted shots rise strictly. Example: 1, 2, 4 fails at i =
  // 2 and reports shot 3 as missing between the frames holding shots 2 and 4.
  for (std::size_t i = 1; i < shots.size(); ++i)
    if (shots[i] != shots[i - 1] + 1)
      return "shot " + std::to_string(shots[i - 1] + 1) + " is missing between frames " +
             frameWithShot(entries, shots[i - 1]) + " and " + frameWithShot(entries, shots[i]);
  return {};
}

std::string imageKindText(const NefFrame& frame) {
  return std::to_string(frame.cfa.width) + " x " + std::to_string(frame.cfa.height) + ", " +
         std::to_string(frame.bitsPerSample) + "-bit, compression " +
         std::to_string(frame.compression);
}

bool sameImageKind(const NefFrame& a, const NefFrame& b) {
  return a.cfa.width == b.cfa.width && a.cfa.height == b.cfa.height &&
         a.bitsPerSample == b.bitsPerSample && a.compression == b.compression;
}

}  // namespace

std::string checkSameImageKind(const std::vector<std::string>& paths,
                               const std::vector<NefFrame>& frames) {
  // Bounded by both lists, so only frames that also have a path are compared.
  for (std::size_t i = 1; i < frames.size() && i < paths.size(); ++i) {
    if (sameImageKind(frames.front(), frames[i])) continue;
    return "frame " + displayFileName(paths[i]) + " (" + imageKindText(frames[i]) +
           ") does not match frame " + displayFileName(paths.front()) + " (" +
           imageKindText(frames.front()) + "); every frame of a burst has the same raw image";
  }
  return {};
}

std::string checkBurst(const std::vector<BurstEntry>& frames) {
  std::vector<const BurstEntry*> recorded;
  for (const auto& frame : frames)
    if (frame.record.present) recorded.push_back(&frame);
  if (recorded.empty()) return {};
  if (auto error = checkSameBurst(recorded); !error.empty()) return error;
  if (auto error = checkUniqueShots(recorded); !error.empty()) return error;
  // With some records missing, an unrecorded frame could be the apparent gap, so the gap check
  // runs only when every frame is recorded.
  if (recorded.size() == frames.size()) return checkNoGap(recorded);
  return {};
}

}  // namespace zelvatrin::openengine
