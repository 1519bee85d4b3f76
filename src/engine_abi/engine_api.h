#pragma once
// The merge engine's one entry point, exported with C linkage as "PixelShiftCombine".
// The engine receives the Software text as a std::string by value and destroys it. On
// Windows engines are built with Microsoft's compiler, so there the argument travels as
// that compiler passes it: the address of a Microsoft STL string
// (engine_abi/microsoft_string.h, handed over by platform/engine_text.h).
// Callers go through callMergeEngine (engine/engine_call.h), which hides the difference.

#include <cstdint>
#include <string>

#include "platform/engine_text.h"

namespace zelvatrin {

using EngineProgressCallback = bool (*)(std::int32_t jobCount, std::int32_t currentJob,
                                        std::int32_t percent);
using EngineWriteErrorCallback = bool (*)(std::int32_t errorCode);

using PixelShiftCombineFunction = bool (*)(std::int32_t inputCount, const char* const* inputPaths,
                                           std::int32_t outputCount, const char* const* outputPaths,
                                           EngineTextArgument software, bool caCorrection,
                                           EngineProgressCallback progress,
                                           EngineWriteErrorCallback writeError);

inline constexpr const char* kEngineEntryPointName = "PixelShiftCombine";

/// The write-error code of a merge that ran out of memory: errno's ENOMEM, 12 in every C
/// runtime an engine is built with. The host tells the photographer it was memory, not the
/// frames and not the disk.
inline constexpr std::int32_t kEngineOutOfMemoryCode = 12;

}  // namespace zelvatrin
