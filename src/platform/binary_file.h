#pragma once
// Read-only binary access to raw files with 64-bit positions. The path is taken
// as UTF-8 and reaches the platform in its own form (UTF-16 on Windows).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace zelvatrin {

/// Closes the file when the owner goes away.
struct BinaryFileCloser {
  void operator()(std::FILE* file) const noexcept;
};

/// An open binary file, closed on every way out of its owner's scope.
using BinaryFile = std::unique_ptr<std::FILE, BinaryFileCloser>;

/// Opens the file at a UTF-8 path for binary reading; empty on an empty path or any failure.
BinaryFile openBinaryFile(std::string_view utf8Path);

/// The size by a 64-bit seek to the end and a tell; -1 when either fails.
std::int64_t binaryFileSize(std::FILE* file);

/// One absolute 64-bit seek and one read that must return exactly `length` bytes.
bool binaryFileReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t length);

}  // namespace zelvatrin
