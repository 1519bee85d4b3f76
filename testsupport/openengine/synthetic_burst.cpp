/*
 * Builds a burst of NEF frames in memory, each sampling sceneValue through the CFA at its shot's
 * shift and stored under its path. MemoryFrameSource then serves these frames by path.
 * readMetadata returns a frame without its samples. readFrame returns the whole frame, after an
 * optional sleep row by row that reports each row to the watch. The source keeps only a reference,
 * so the burst must outlive it.
 */
#include "testsupport/openengine/synthetic_burst.h"

#include <cstdio>
#include <thread>

#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine::testing {

std::uint16_t sceneValue(int channel, std::int64_t row, std::int64_t col) {
  // A different smooth ramp per channel plus a hashed texture, so that a sample taken
  // from the wrong place or the wrong colour shows.
  const auto hash =
      static_cast<std::uint64_t>((row * 7919 + col * 104729 + channel * 15485863) & 0xFFFFFF);
  // The texture is 0..1999 and the ramp 0..3999, so blue peaks at 500 + 6000 + 3999 + 1999 =
  // 12498.
  const auto texture = static_cast<std::int64_t>((hash * 2654435761u >> 8) % 2000);
  return static_cast<std::uint16_t>(500 + channel * 3000 + (row * 13 + col * 29) % 4000 + texture);
}

SyntheticBurst makeSyntheticBurst(const SyntheticBurstOptions& options) {
  SyntheticBurst burst;
  for (int shot = 0; shot < options.shots; ++shot) {
    char name[32];
    // File numbers start at 1: shot 0 is "/DSC_0001.NEF".
    std::snprintf(name, sizeof name, "/DSC_%04d.NEF", shot + 1);
    const std::string path = options.folder + name;
    const FrameShift shift =
        frameShift(static_cast<std::size_t>(options.shots), static_cast<std::size_t>(shot));
    NefFrame frame;
    frame.make = "NIKON CORPORATION";
    frame.model = options.model;
    frame.cfa.width = options.width;
    frame.cfa.height = options.height;
    frame.blackLevel = {options.black, options.black, options.black, options.black};
    frame.whiteBalanceRed = 2.0;
    frame.whiteBalanceBlue = 1.5;
    frame.crop = {4, 2, options.width - 8, options.height - 4};
    frame.burst = {options.burstRecord, options.burstStart, static_cast<std::uint32_t>(shot + 1),
                   true};
    frame.exifEntries.push_back({0x829A, 5, 1, {1, 0, 0, 0, 100, 0, 0, 0}});  // ExposureTime 1/100
    frame.cfa.samples.resize(std::size_t{options.width} * options.height);
    for (std::uint32_t r = 0; r < options.height; ++r)
      for (std::uint32_t c = 0; c < options.width; ++c) {
        const int channel = static_cast<int>(kChannelOfSite[siteOf(r, c)]);
        // The half-pixel offsets are halved with integer division, so an odd half loses its half
        // pixel (3 becomes 1). The scene point is the sensor position plus that whole-pixel shift.
        frame.cfa.samples[std::size_t{r} * options.width + c] = static_cast<std::uint16_t>(
            options.black + sceneValue(channel, r + static_cast<std::uint32_t>(shift.dRowHalf / 2),
                                       c + static_cast<std::uint32_t>(shift.dColHalf / 2)));
      }
    burst.paths.push_back(path);
    burst.frames.emplace(path, std::move(frame));
  }
  return burst;
}

MemoryFrameSource::MemoryFrameSource(const SyntheticBurst& burst,
                                     std::chrono::milliseconds decodeDelay)
    : burst_(burst), decodeDelay_(decodeDelay) {}

FrameReadResult MemoryFrameSource::readMetadata(const std::string& utf8Path,
                                                NefFrame& frame) const {
  const auto it = burst_.frames.find(utf8Path);
  if (it == burst_.frames.end()) return {false, utf8Path + ": no such frame"};
  frame = it->second;
  // Metadata only: the samples are cleared so that callers see the header without pixels.
  frame.cfa.samples.clear();
  return {true, {}};
}

FrameReadResult MemoryFrameSource::readFrame(const std::string& utf8Path, NefFrame& frame,
                                             const DecodeWatch& watch) const {
  const auto it = burst_.frames.find(utf8Path);
  if (it == burst_.frames.end()) return {false, utf8Path + ": no such frame"};
  // The floor of 1 keeps the divisor nonzero and gives an empty frame one step.
  const std::uint32_t rows = std::max<std::uint32_t>(it->second.cfa.height, 1);
  // Integer division of milliseconds: 480 ms over 48 rows is 10 ms per row, and a delay shorter
  // than one millisecond per row gives 0, so there is no sleep.
  const auto perRow = decodeDelay_ / rows;
  for (std::uint32_t row = 0; row < rows; ++row) {
    if (perRow.count() > 0) std::this_thread::sleep_for(perRow);
    // A stop is reported before the copy, so `frame` is left untouched.
    if (!reportRow(watch, row)) return {false, utf8Path + ": " + kDecodeStopped};
  }
  frame = it->second;
  return {true, {}};
}

}  // namespace zelvatrin::openengine::testing
