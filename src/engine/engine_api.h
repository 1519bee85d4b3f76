#pragma once
// The merge engine's one entry point, exported with C linkage as "PixelShiftCombine".
// The engine receives the Software text as a std::string by value, so it must be built
// with the same C++ runtime as the program that calls it.

#include <cstdint>
#include <string>

namespace zelvatrin {

using EngineProgressCallback = bool (*)(std::int32_t jobCount, std::int32_t currentJob,
                                        std::int32_t percent);
using EngineWriteErrorCallback = bool (*)(std::int32_t errorCode);

using PixelShiftCombineFunction = bool (*)(std::int32_t inputCount,
                                           const char* const* inputPaths,
                                           std::int32_t outputCount,
                                           const char* const* outputPaths,
                                           std::string software, bool caCorrection,
                                           EngineProgressCallback progress,
                                           EngineWriteErrorCallback writeError);

inline constexpr const char* kEngineEntryPointName = "PixelShiftCombine";

}  // namespace zelvatrin
