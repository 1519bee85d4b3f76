#pragma once
// How the platform's file system compares two path texts, shared by the fs implementations.

#include <filesystem>

namespace zelvatrin {

/// True when the two texts name the same entry by their letters alone: byte for byte on
/// POSIX, ordinal and case-insensitive on Windows.
bool samePathText(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace zelvatrin
