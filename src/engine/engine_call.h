#pragma once
// The one call of the loaded merge engine, with the Software text passed as this
// platform's engines take it.

#include <cstdint>
#include <string>

#include "engine/engine_loader.h"

namespace zelvatrin {

/// Calls the ready `engine` once with these arguments and returns its result. The engine
/// receives and destroys its own copy of `software`; throws std::bad_alloc, without
/// calling, when that copy cannot be made.
bool callMergeEngine(const MergeEngine& engine, std::int32_t inputCount,
                     const char* const* inputPaths, std::int32_t outputCount,
                     const char* const* outputPaths, const std::string& software, bool caCorrection,
                     EngineProgressCallback progress, EngineWriteErrorCallback writeError);

}  // namespace zelvatrin
