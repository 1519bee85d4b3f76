/*
 * Gathers the parameter-file check and an engine load into one plain-text report on stdout
 * (platform, entry address, library path, host base folder, expected parameter file and its size),
 * then prints one verdict. An engine that fails to load outranks a missing parameter file: exit 1
 * with the engine's load text on stderr; otherwise 0 when the parameter file is in place, or 1
 * with its path. The engine is released on every path, since nothing returns early.
 */
#include "app/self_check.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/outcomes.h"
#include "engine/engine_loader.h"
#include "engine/parameter_file.h"
#include "platform/process.h"

namespace zelvatrin {
namespace {

// Two hex digits per byte of uintptr_t plus one spare, and to_chars is capped one short of the
// end, so the digits always fit; on 64 bits that is at most 16 digits, and a null address prints
// as 0x0.
std::string hexAddress(const void* address) {
  char digits[2 * sizeof(std::uintptr_t) + 1] = {};
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  const auto end = std::to_chars(digits, digits + sizeof(digits) - 1, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

// Flushed after each write so that the stdout report and the stderr verdict keep the order they
// were written in when both reach one console or pipe.
void print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

int runSelfCheck() {
  const ParameterFileCheck parameterFile = checkParameterFile();

  MergeEngine engine;
  const bool engineReady = loadMergeEngine(engine);

  std::string report = "=== Zelvatrin Runtime Self-Check ===\n";
  report += std::string("  Platform            : ") + buildOperatingSystem() + " (" +
            buildArchitecture() + ")\n";
  // The address is printed whether or not loading succeeded.
  report +=
      "  PixelShiftCombine   : " + hexAddress(reinterpret_cast<const void*>(engine.entryPoint)) +
      "\n";
  report += "  Engine Library Path : " + engine.libraryPath + "\n";
  report += "  Host Base Path      : " + parameterFile.hostBase + "\n";
  report += "  Expected prm.bin    : " + parameterFile.path + "\n";
  report += "  prm.bin Status      : " +
            (parameterFile.present ? "FOUND (" + std::to_string(parameterFile.size) + " bytes)"
                                   : std::string("MISSING")) +
            "\n";
  print(stdout, report);

  int result = 0;
  if (!engineReady) {
    print(stderr, "[ERROR] " + engineNotLoadedText(engine.failure, engine.systemCode) + "\n");
    result = 1;
  } else if (parameterFile.inPlace()) {
    print(stdout, "[OK] Standalone runtime environment is valid and ready.\n");
  } else {
    print(stderr, "[ERROR] Required camera parameter file not found at:\n        " +
                      parameterFile.path +
                      "\n        Ensure 'prm.bin' resides directly next to zelvatrin.exe.\n");
    result = 1;
  }
  releaseMergeEngine(engine);
  return result;
}

}  // namespace zelvatrin
