#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zelvatrin {

/// The full UTF-8 path of the running executable, or "" when the system cannot tell.
std::string executablePath();

/// Asks `query` for a text into buffers of 1024, 2048, ... 32768 units until the answer
/// is shorter than the buffer minus one (or the largest size is reached). `query` returns
/// the number of units written, 0 for failure. Returns the units kept, "" on failure.
/// This is the module-file-name loop of Windows, kept apart so it can be tested anywhere.
std::u16string readWithGrowingBuffer(
    const std::function<std::size_t(char16_t* buffer, std::size_t capacity)>& query);

/// Operating system and processor names of this build, e.g. "Linux" and "x86_64".
const char* buildOperatingSystem();
const char* buildArchitecture();

}  // namespace zelvatrin
