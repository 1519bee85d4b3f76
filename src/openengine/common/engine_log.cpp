/*
 * Writes the engine's messages to stderr as single lines prefixed "PixelShiftCombine: ", flushing
 * after each one so lines appear in order with other output.
 */
#include "openengine/common/engine_log.h"

#include <cstdio>

#include "platform/one_line_text.h"

namespace zelvatrin::openengine {

// Always returns false, so a failing caller can log and fail in one statement: `return
// logError(...)`.
bool logError(const std::string& text) {
  const std::string line = "PixelShiftCombine: " + oneLineText(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return false;
}

void logNote(const std::string& text) {
  const std::string line = "PixelShiftCombine: " + oneLineText(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void logWarning(const std::string& text) {
  const std::string line = "PixelShiftCombine: warning: " + oneLineText(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace zelvatrin::openengine
