#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "platform/args.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

std::string argumentToUtf8(const wchar_t* argument) {
  if (argument == nullptr) return {};
  return wideToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(argument), std::wcslen(argument)));
}

std::vector<std::string> narrowArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.emplace_back(argv != nullptr && argv[i] != nullptr ? argv[i] : "");
  }
  return arguments;
}

}  // namespace

// The narrow argv holds the legacy code page's rendering, which loses characters outside
// it; the wide command line keeps every name as typed.
std::vector<std::string> getUtf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return narrowArguments(argc, argv);
  if (count <= 0) {
    LocalFree(wide);
    return narrowArguments(argc, argv);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(argumentToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace zelvatrin
