#pragma once
// Opening a file for binary writing with the system's error code on failure.

#include <cstdio>
#include <filesystem>

namespace zelvatrin {

/// Creates or truncates `path` for binary writing (fopen / _wfopen "wb"). Null on failure,
/// with `errorCode` set to the C runtime's errno value.
std::FILE* openFileForWriting(const std::filesystem::path& path, int& errorCode);

}  // namespace zelvatrin
