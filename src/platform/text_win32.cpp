#include <windows.h>

#include <climits>

#include "platform/text.h"

namespace zelvatrin {
namespace {

// The converters take int lengths; longer texts than that are treated as failures.
bool fitsInt(std::size_t length) { return length <= static_cast<std::size_t>(INT_MAX); }

const wchar_t* asWide(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }
wchar_t* asWide(char16_t* units) { return reinterpret_cast<wchar_t*>(units); }

}  // namespace

// Flags 0 keep the conversion lenient: malformed input becomes U+FFFD instead of failing,
// so an odd name still reaches the file system (changed) rather than being dropped.
std::u16string utf8ToWide(std::string_view utf8) {
  if (utf8.empty() || !fitsInt(utf8.size())) return {};
  const int inputLength = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inputLength, nullptr, 0);
  if (length <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inputLength, asWide(wide.data()), length);
  return wide;
}

std::string wideToUtf8(std::u16string_view wide) {
  if (wide.empty() || !fitsInt(wide.size())) return {};
  const int inputLength = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, asWide(wide.data()), inputLength, nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, asWide(wide.data()), inputLength, utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  const std::u16string wide = utf8ToWide(utf8);
  return std::filesystem::path(std::wstring(asWide(wide.data()), wide.size()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return wideToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}

}  // namespace zelvatrin
