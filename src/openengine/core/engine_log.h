#pragma once
// The engine's own lines on standard error: one per failure, prefixed with its name.

#include <string>

namespace zelvatrin::openengine {

/// Writes "PixelShiftCombine: <text>" and a line break to stderr; returns false.
bool logError(const std::string& text);

/// Writes "PixelShiftCombine: warning: <text>" and a line break to stderr.
void logWarning(const std::string& text);

}  // namespace zelvatrin::openengine
