/*
 * Prints the runtime self-check report: platform, the resolved entry point address, the engine and
 * parameter file paths, and prm.bin's status, followed by a verdict. It looks for prm.bin on its
 * own, tries to load the engine, and releases it after reporting. The result is 0 only when the
 * engine loaded, the host folder is known and prm.bin is present.
 */
#include "engine/self_check.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine_loader.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

std::string hexAddress(const void* address) {
  char digits[2 * sizeof(std::uintptr_t) + 1] = {};
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  // to_chars writes lowercase hex without leading zeros into the room left before the final zero
  // byte; a null entry point shows as 0x0.
  const auto end = std::to_chars(digits, digits + sizeof(digits) - 1, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

// Present means a regular file whose size could be read and is not 0.
bool parameterFilePresent(const std::string& parameterFile, std::uintmax_t& size) {
  const auto path = pathFromUtf8(parameterFile);
  if (!isRegularFile(path)) return false;
  std::error_code error;
  size = fileSize(path, error);
  // A file whose size cannot be read, or is empty, counts as missing.
  return !error && size > 0;
}

void print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

int runSelfCheck() {
  std::string hostBase;
  const std::string parameterFile = parameterFilePath(hostBase);
  std::uintmax_t parameterSize = 0;
  const bool parameterPresent = parameterFilePresent(parameterFile, parameterSize);

  MergeEngine engine;
  const bool engineReady = loadMergeEngine(engine);

  std::string report = "=== Zelvatrin Runtime Self-Check ===\n";
  report += std::string("  Platform            : ") + buildOperatingSystem() + " (" +
            buildArchitecture() + ")\n";
  report += "  PixelShiftCombine   : " +
            hexAddress(reinterpret_cast<const void*>(engine.entryPoint)) + "\n";
  report += "  Engine Library Path : " + engine.libraryPath + "\n";
  report += "  Host Base Path      : " + hostBase + "\n";
  report += "  Expected prm.bin    : " + parameterFile + "\n";
  report += "  prm.bin Status      : " +
            (parameterPresent ? "FOUND (" + std::to_string(parameterSize) + " bytes)"
                              : std::string("MISSING")) +
            "\n";
  print(stdout, report);

  int result = 0;
  // A load failure takes precedence over a missing parameter file.
  if (!engineReady) {
    print(stderr, "[ERROR] " + engine.loadError + "\n");
    result = 1;
  } else if (!hostBase.empty() && parameterPresent) {
    print(stdout, "[OK] Standalone runtime environment is valid and ready.\n");
  } else {
    print(stderr, "[ERROR] Required camera parameter file not found at:\n        " +
                      parameterFile +
                      "\n        Ensure 'prm.bin' resides directly next to zelvatrin.exe.\n");
    result = 1;
  }
  // Runs on every path, because a library can stay loaded even when its entry point was not found.
  releaseMergeEngine(engine);
  return result;
}

}  // namespace zelvatrin
