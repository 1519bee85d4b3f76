#pragma once
// The engine's own lines on standard error, prefixed with its name: one per failure, and
// notes on what a run found and corrected.

#include <string>

namespace zelvatrin::openengine {

/// Writes "PixelShiftCombine: <text>" and a line break to stderr; returns false.
bool logError(const std::string& text);

/// Writes "PixelShiftCombine: <text>" and a line break to stderr: what a run measured.
void logNote(const std::string& text);

/// Writes "PixelShiftCombine: warning: <text>" and a line break to stderr.
void logWarning(const std::string& text);

}  // namespace zelvatrin::openengine
