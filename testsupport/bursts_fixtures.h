#pragma once
// Frames and folders for the companion's tests: NEF-like files with a chosen burst
// record, and in-memory frames for the grouping rules.

#include <cstdint>
#include <filesystem>
#include <string>

#include "bursts/burst_grouping.h"

namespace zelvatrin::bursts::testing {

/// A 16-byte little-endian burst record: card folder 100, first file `firstNumber`, `shot`.
std::string burstRecordBytes(std::uint32_t firstNumber, std::uint32_t shot, bool pixelShift);

/// The bytes of a 14-bit frame whose burst record names `firstNumber` and `shot`.
std::string recordedFrame(std::uint32_t firstNumber, std::uint32_t shot, std::uint32_t width = 6048,
                          std::uint32_t height = 4032, const std::string& model = "NIKON Z 8");

/// The bytes of a pixel-shift frame without a burst record (an older body).
std::string unrecordedFrame(std::uint32_t width = 6048, std::uint32_t height = 4032);

/// The bytes of a single shot: no pixel shift, an all-zero burst record.
std::string singleShotFrame();

/// An in-memory frame for the grouping rules.
ScannedFrame frameFacts(const std::string& name, FrameStatus status, std::uint32_t firstNumber,
                        std::uint32_t shot, std::uint32_t width = 6048,
                        const std::string& settings = "t 1/100");

/// Writes a 4-shot burst from the burst generator into `folder` (160 x 120 pixels by default); shot
/// `skipShot` (1-based) is left out when not 0.
void writeGeneratedBurst(const std::filesystem::path& folder, std::uint32_t firstNumber,
                         int shots = 4, std::uint32_t skipShot = 0, std::uint32_t width = 160,
                         std::uint32_t height = 120);

}  // namespace zelvatrin::bursts::testing
