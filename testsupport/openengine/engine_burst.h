#pragma once
// Test fixture: writes a generator burst into a temporary folder and runs the engine on
// it in-process, so a test states only the burst, the input order and the outputs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/burst_generator/burst.h"

namespace zelvatrin::openengine::testing {

/// The frame paths of a burst written into `folder` (shot order); empty on failure.
std::vector<std::string> writeTestBurst(const std::filesystem::path& folder,
                                        burstgen::BurstOptions options);

/// Writes frames generated in memory (burstgen::generateFrames) into `folder` under their
/// names; their paths in the same order, empty on failure.
std::vector<std::string> writeFrames(const std::filesystem::path& folder,
                                     const std::vector<burstgen::GeneratedFrame>& frames);

/// Runs the engine on `inputs` into `outputs` with `tileSize` (0 = uncompressed) on two
/// threads, reading the camera table from `parameterFile` (prm.bin); returns its result.
bool runTestEngine(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                   std::uint32_t tileSize, const std::string& parameterFile);

}  // namespace zelvatrin::openengine::testing
