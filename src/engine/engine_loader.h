#pragma once
// Finding the merge engine and its parameter file beside the executable, and loading it.

#include <string>

#include "engine/engine_api.h"
#include "platform/library.h"

namespace zelvatrin {

/// The loaded engine. Ready when both `library` and `entryPoint` are set; owned by one run
/// and released with releaseMergeEngine on every way out.
struct MergeEngine {
  LibraryHandle library = nullptr;
  PixelShiftCombineFunction entryPoint = nullptr;
  std::string libraryPath;  // set by every load attempt, even a failed one
  std::string loadError;    // empty, or the Chinese text of the last load failure
};

/// The folder of the running executable as UTF-8, "" when the executable's path is unknown.
std::string hostBasePath();

/// The path of prm.bin beside the executable; `hostBase` receives the folder it came from.
std::string parameterFilePath(std::string& hostBase);

/// The path of the engine library beside the executable.
std::string engineLibraryPath();

/// True when the file at `parameterFilePath` is the open engine's parameter file (it starts
/// with "ZPRM") and its declared length or checksum does not match its contents: damaged on
/// disk or in transit. A file of any other form (another engine's own) is not judged.
bool parameterFileDamaged(const std::string& parameterFilePath);

/// Loads the engine and resolves its entry point; false with `loadError` set on failure.
bool loadMergeEngine(MergeEngine& engine);

/// Unloads the library if one is loaded; safe on a record that never loaded anything.
void releaseMergeEngine(MergeEngine& engine);

}  // namespace zelvatrin
