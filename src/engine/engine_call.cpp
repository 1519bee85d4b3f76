#include "engine/engine_call.h"

#include "platform/engine_text.h"

namespace zelvatrin {

bool callMergeEngine(const MergeEngine& engine, std::int32_t inputCount,
                     const char* const* inputPaths, std::int32_t outputCount,
                     const char* const* outputPaths, const std::string& software, bool caCorrection,
                     EngineProgressCallback progress, EngineWriteErrorCallback writeError) {
  // Ownership of the copy passes at the call; should the call not happen, `text` frees it.
  EngineText text(software);
  return engine.entryPoint(inputCount, inputPaths, outputCount, outputPaths, text.handOver(),
                           caCorrection, progress, writeError);
}

}  // namespace zelvatrin
