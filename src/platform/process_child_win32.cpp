#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

std::wstring wide(const std::string& utf8) {
  const std::u16string text = utf8ToWide(utf8);
  return std::wstring(text.begin(), text.end());
}

// Standard handles are passed on only when they may be inherited.
void makeInheritable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

}  // namespace

ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments, std::string& error) {
  const std::wstring program = wide(utf8Program);
  const std::u16string commandLine = windowsCommandLine(utf8ToWide(utf8Program), arguments);
  std::wstring line(commandLine.begin(), commandLine.end());
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    makeInheritable(which);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info)) {
    error = "CreateProcessW failed with error " + std::to_string(GetLastError());
    return {};
  }
  CloseHandle(info.hThread);
  return {static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(info.hProcess))};
}

std::optional<int> waitChildProcess(ChildProcess& child, int milliseconds) {
  if (child.handle == -1) return -1;
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child.handle));
  if (WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT) {
    return std::nullopt;
  }
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process, &code) != 0;
  CloseHandle(process);
  child.handle = -1;
  return known ? static_cast<int>(code) : -1;
}

}  // namespace zelvatrin
