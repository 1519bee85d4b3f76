#include "engine/engine_loader.h"

#include <cstdint>
#include <filesystem>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

constexpr const char* kParameterFileName = "prm.bin";

std::string joinToHostBase(const std::string& hostBase, const char* fileName) {
  if (hostBase.empty()) return fileName;
  return pathToUtf8(pathFromUtf8(hostBase) / fileName);
}

}  // namespace

std::string hostBasePath() {
  const std::string executable = executablePath();
  if (executable.empty()) return {};
  return pathToUtf8(pathFromUtf8(executable).parent_path());
}

std::string parameterFilePath(std::string& hostBase) {
  hostBase = hostBasePath();
  return joinToHostBase(hostBase, kParameterFileName);
}

std::string engineLibraryPath() { return joinToHostBase(hostBasePath(), engineLibraryFileName()); }

bool loadMergeEngine(MergeEngine& engine) {
  engine.libraryPath = engineLibraryPath();
  const auto path = pathFromUtf8(engine.libraryPath);
  // Only a regular file (links followed) is tried: a folder or an unreadable entry of that
  // name counts as missing, so the loader never searches elsewhere for a bare name.
  std::error_code error;
  if (!isRegularFile(path, error) || error) {
    engine.failure = EngineLoadFailure::kLibraryMissing;
    return false;
  }
  std::uint32_t code = 0;
  // A cut-off or damaged file can fault inside the system loader: it is checked first and
  // refused with the code the system gives a bad image.
  if (!isCompleteLibraryFile(path, code)) {
    engine.failure = EngineLoadFailure::kLibraryNotLoaded;
    engine.systemCode = code;
    return false;
  }
  engine.library = loadLibrary(path, code);
  if (engine.library == nullptr) {
    engine.failure = EngineLoadFailure::kLibraryNotLoaded;
    engine.systemCode = code;
    return false;
  }
  void* symbol = findLibrarySymbol(engine.library, kEngineEntryPointName);
  if (symbol == nullptr) {
    engine.failure = EngineLoadFailure::kEntryPointMissing;
    return false;  // the library stays loaded; releaseMergeEngine unloads it
  }
  engine.entryPoint = reinterpret_cast<PixelShiftCombineFunction>(symbol);
  return true;
}

void releaseMergeEngine(MergeEngine& engine) {
  if (engine.library == nullptr) return;
  freeLibrary(engine.library);
  engine.library = nullptr;
  engine.entryPoint = nullptr;
}

}  // namespace zelvatrin
