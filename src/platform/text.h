#pragma once
// UTF-8 is the program's text everywhere; UTF-16 appears only on the way into
// a platform call. Every conversion here is lenient and never fails loudly.

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvatrin {

/// UTF-8 to UTF-16; malformed input becomes U+FFFD, empty input or a failed conversion gives "".
std::u16string utf8ToWide(std::string_view utf8);

/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD, empty input or a failed conversion gives "".
std::string wideToUtf8(std::u16string_view wide);

/// The platform path for a UTF-8 text (UTF-16 on Windows, the bytes unchanged on POSIX).
std::filesystem::path pathFromUtf8(std::string_view utf8);

/// The UTF-8 text of a platform path.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace zelvatrin
