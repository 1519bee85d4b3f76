#pragma once
// Finding the merge engine and its parameter file beside the executable, and loading it.

#include <cstdint>
#include <string>

#include "engine_abi/engine_api.h"
#include "platform/library.h"

namespace zelvatrin {

/// Why the engine did not load; the outcome words it for the user.
enum class EngineLoadFailure {
  kNone,
  kLibraryMissing,     // no regular file of the library's name beside the executable
  kLibraryNotLoaded,   // the system refused it (cut off, damaged, or a runtime missing)
  kEntryPointMissing,  // loaded, but it exports no PixelShiftCombine
};

/// The loaded engine. Ready when both `library` and `entryPoint` are set; owned by one run
/// and released with releaseMergeEngine on every way out.
struct MergeEngine {
  LibraryHandle library = nullptr;
  PixelShiftCombineFunction entryPoint = nullptr;
  std::string libraryPath;  // set by every load attempt, even a failed one
  EngineLoadFailure failure = EngineLoadFailure::kNone;  // of the last load attempt
  std::uint32_t systemCode = 0;  // the system's error code for kLibraryNotLoaded
};

/// The folder of the running executable as UTF-8, "" when the executable's path is unknown.
std::string hostBasePath();

/// The path of prm.bin beside the executable; `hostBase` receives the folder it came from.
std::string parameterFilePath(std::string& hostBase);

/// The path of the engine library beside the executable.
std::string engineLibraryPath();

/// Loads the engine and resolves its entry point; false with `failure` set on failure.
bool loadMergeEngine(MergeEngine& engine);

/// Unloads the library if one is loaded; safe on a record that never loaded anything.
void releaseMergeEngine(MergeEngine& engine);

}  // namespace zelvatrin
