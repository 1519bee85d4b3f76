// The shared library's one export. Everything else in the library stays hidden.

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "engine_abi/engine_api.h"
#include "openengine/common/engine_log.h"
#include "openengine/core/engine_run.h"
#include "pixel_shift_combine_export.h"
#include "platform/engine_text.h"
#include "platform/module_path.h"

namespace {

// Any object of this library will do: its address tells where the library lies.
const char kLocationAnchor = 0;

std::string parameterFileBesideLibrary() {
  const std::string library = zelvatrin::modulePathOf(&kLocationAnchor);
  const auto slash = library.find_last_of("/\\");
  return (slash == std::string::npos ? std::string{} : library.substr(0, slash + 1)) + "prm.bin";
}

}  // namespace

extern "C" PIXELSHIFTCOMBINE_EXPORT bool PixelShiftCombine(
    std::int32_t inputCount, const char* const* inputPaths, std::int32_t outputCount,
    const char* const* outputPaths, zelvatrin::EngineTextArgument software, bool caCorrection,
    zelvatrin::EngineProgressCallback progress, zelvatrin::EngineWriteErrorCallback writeError) {
  using zelvatrin::openengine::logError;
  try {
    // First of all, so the text is destroyed as its caller expects on every way out.
    std::string softwareText;
    std::string fault;
    if (!zelvatrin::takeEngineText(software, softwareText, fault))
      return logError("invalid Software text: " + fault);
    if (inputCount < 0 || outputCount < 0 || (inputCount > 0 && inputPaths == nullptr) ||
        (outputCount > 0 && outputPaths == nullptr))
      return logError("invalid arguments");
    for (std::int32_t i = 0; i < inputCount; ++i)
      if (inputPaths[i] == nullptr) return logError("invalid arguments");
    for (std::int32_t i = 0; i < outputCount; ++i)
      if (outputPaths[i] == nullptr) return logError("invalid arguments");
    zelvatrin::openengine::EngineRequest request;
    request.inputPaths.assign(inputPaths, inputPaths + inputCount);
    request.outputPaths.assign(outputPaths, outputPaths + outputCount);
    request.software = std::move(softwareText);
    request.caCorrection = caCorrection;
    request.progress = progress;
    request.writeError = writeError;
    request.parameterFilePath = parameterFileBesideLibrary();
    return zelvatrin::openengine::runEngine(request);
  } catch (const std::bad_alloc&) {
    if (writeError != nullptr) writeError(zelvatrin::kEngineOutOfMemoryCode);
    return logError("not enough memory");
  } catch (const std::exception& e) {
    return logError(std::string("internal error: ") + e.what());
  } catch (...) {
    return logError("internal error");  // nothing may leave the C entry point
  }
}
