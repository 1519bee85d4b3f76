/*
 * Writes prefixed error and warning lines to stderr, flushing each so it appears at once. logError
 * always returns false so callers can write `return logError(...)`.
 */
#include "openengine/engine_log.h"

#include <cstdio>

namespace zelvatrin::openengine {

bool logError(const std::string& text) {
  const std::string line = "PixelShiftCombine: " + text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return false;
}

void logWarning(const std::string& text) {
  const std::string line = "PixelShiftCombine: warning: " + text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace zelvatrin::openengine
