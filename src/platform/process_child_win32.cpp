/*
 * Starts, reads from, interrupts, ends and waits for child programs through the Win32 process
 * calls. startChildProcess builds a quoted command line and, if asked, an environment block merged
 * with ours, prepares the standard handles with StandardHandles and calls CreateProcessW; a child
 * that must end with this process joins a shared kill-on-close job while suspended. Handles travel
 * as integers in ChildProcess: readChildOutput closes a pipe once drained, and waitChildProcess
 * closes the process handle once the child has ended.
 */
#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// UTF-8 to the wide string Windows calls take, through the UTF-16 form utf8ToWide gives.
std::wstring wide(const std::string& utf8) {
  const std::u16string text = utf8ToWide(utf8);
  return std::wstring(text.begin(), text.end());
}

// Handles are kept as 64-bit integers in ChildProcess; these two casts carry them there and back.
std::int64_t fromHandle(HANDLE handle) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

HANDLE toHandle(std::int64_t value) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

// One job object for the children that end with this process: it is never closed by hand,
// so the system closes it, and ends its members, when this process ends in any way.
HANDLE childrenJob() {
  // Created once on first use, thread-safely; null when creation fails, in which case children
  // start without a job.
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job;
}

// Standard handles are passed on only when they may be inherited.
void makeInheritable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

// Compares the first nameLength characters of an entry with a name, ignoring case, as Windows
// treats variable names.
bool namesMatch(const std::wstring& entry, std::size_t nameLength, const std::string& name) {
  return CompareStringOrdinal(entry.c_str(), static_cast<int>(nameLength), wide(name).c_str(), -1,
                              TRUE) == CSTR_EQUAL;
}

// Our environment with the given variables replacing or adding entries, as a block.
std::wstring environmentBlock(const std::map<std::string, std::string>& additions) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';) {
    const std::wstring text = entry;
    entry += text.size() + 1;
    // Entries such as "=C:=C:\dir" start with '=': their name ends at the second one.
    const std::size_t equals = text.find(L'=', 1);
    bool replaced = false;
    // Each addition is tried against every inherited entry: for "Path=..." equals is 4, and an
    // addition named "PATH" drops it.
    for (const auto& addition : additions) replaced |= namesMatch(text, equals, addition.first);
    if (!replaced) block += text + L'\0';
  }
  if (current != nullptr) FreeEnvironmentStringsW(current);
  // Additions follow the kept entries, each ended by a NUL, and the extra NUL ends the block.
  for (const auto& [name, value] : additions) block += wide(name) + L"=" + wide(value) + L'\0';
  block += L'\0';
  return block;
}

bool makePipe(HANDLE& readEnd, HANDLE& writeEnd) {
  // Both ends start inheritable; the read end is then taken back so only the write end reaches the
  // child.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void closeIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The child's standard handles: ours, or the null device and two pipes whose read ends we
// keep. The child's ends are closed here once it has its copies.
struct StandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE errorRead = nullptr;
  bool captured = false;

  bool open(bool capture) {
    captured = capture;
    // Without capture the child gets our own standard handles, made inheritable first; captured
    // stays false so closeChildEnds leaves them open.
    if (!capture) {
      for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        makeInheritable(which);
      }
      input = GetStdHandle(STD_INPUT_HANDLE);
      output = GetStdHandle(STD_OUTPUT_HANDLE);
      error = GetStdHandle(STD_ERROR_HANDLE);
      return true;
    }
    if (!makePipe(outputRead, output) || !makePipe(errorRead, error)) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The child's input is the null device, opened inheritable; a failed open leaves
    // INVALID_HANDLE_VALUE, which closeIfOpen skips.
    input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        OPEN_EXISTING, 0, nullptr);
    return true;
  }
  void closeChildEnds() {
    if (!captured) return;
    closeIfOpen(input);
    closeIfOpen(output);
    closeIfOpen(error);
  }
  void closeAll() {
    closeChildEnds();
    if (captured) {
      closeIfOpen(outputRead);
      closeIfOpen(errorRead);
    }
  }
};

std::wstring commandLine(const std::string& utf8Program, const std::vector<std::string>& arguments,
                         const ChildStartOptions& options) {
  // Normally each argument is quoted; with windowsArgumentText only the program is quoted and the
  // text follows one space as written.
  if (!options.windowsArgumentText) {
    const std::u16string line = windowsCommandLine(utf8ToWide(utf8Program), arguments);
    return std::wstring(line.begin(), line.end());
  }
  std::u16string line = quoteWindowsArgument(utf8ToWide(utf8Program));
  line += u' ';
  line += utf8ToWide(*options.windowsArgumentText);
  return std::wstring(line.begin(), line.end());
}

}  // namespace

ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments,
                               const ChildStartOptions& options, std::string& error) {
  // Given as the application name, the program is not searched for on PATH.
  const std::wstring program = wide(utf8Program);
  std::wstring line = commandLine(utf8Program, arguments, options);
  StandardHandles handles;
  if (!handles.open(options.captureOutput)) {
    error = "CreatePipe failed with error " + std::to_string(GetLastError());
    handles.closeAll();
    return {};
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.error;
  std::wstring environment;
  if (!options.environment.empty()) environment = environmentBlock(options.environment);
  const std::wstring directory = wide(options.workingDirectory);
  // Started suspended when it joins the job, so it cannot start children of its own outside.
  const DWORD flags = (options.newProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0) |
                      (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT) |
                      (options.endWithParent ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION info{};
  // Inheritance is on so the standard handles in startup reach the child.
  const BOOL created =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                     environment.empty() ? nullptr : environment.data(),
                     directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  // Read at once, before closing handles can change the last error.
  const DWORD failure = GetLastError();
  // Our copies of the child's pipe ends must go, or the read ends would never see the end of
  // output.
  handles.closeChildEnds();
  if (!created) {
    error = "CreateProcessW failed with error " + std::to_string(failure);
    handles.closeAll();
    return {};
  }
  if (options.endWithParent) {
    if (const HANDLE job = childrenJob()) AssignProcessToJobObject(job, info.hProcess);
    // Resumed whether or not a job was available, so the child never stays suspended.
    ResumeThread(info.hThread);
  }
  CloseHandle(info.hThread);
  // Pipes never opened stay null and become -1.
  const auto pipeOrNone = [](HANDLE pipe) { return pipe == nullptr ? -1 : fromHandle(pipe); };
  return {fromHandle(info.hProcess), static_cast<std::int64_t>(info.dwProcessId),
          pipeOrNone(handles.outputRead), pipeOrNone(handles.errorRead)};
}

std::string readChildOutput(std::int64_t& pipe) {
  std::string text;
  if (pipe == -1) return text;
  const HANDLE handle = toHandle(pipe);
  char buffer[4096];
  DWORD got = 0;
  // ReadFile fails or reads nothing once every write end is closed, which ends the loop.
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(handle);
  pipe = -1;
  return text;
}

void interruptChildProcess(const ChildProcess& child) {
  // Ctrl+C cannot be sent to one process group alone; Ctrl+Break can, and the program
  // treats both alike.
  if (child.handle != -1) {
    // With CREATE_NEW_PROCESS_GROUP the group id is the child's process id, so processId is
    // passed.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(child.processId));
  }
}

void signalChildProcess(const ChildProcess& /*child*/, int /*posixSignal*/) {}

void killChildProcess(const ChildProcess& child) {
  // The killed child's exit code reads as 1.
  if (child.handle != -1) TerminateProcess(toHandle(child.handle), 1);
}

std::optional<int> waitChildProcess(ChildProcess& child, int milliseconds) {
  if (child.handle == -1) return -1;
  const HANDLE process = toHandle(child.handle);
  // The wait takes a DWORD, so -1 becomes 0xFFFFFFFF, which is INFINITE, and waits without limit.
  if (WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT) {
    return std::nullopt;
  }
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process, &code) != 0;
  // The handle is closed once the code is read and marked -1, so a later call returns -1 at once.
  CloseHandle(process);
  child.handle = -1;
  return known ? static_cast<int>(code) : -1;
}

}  // namespace zelvatrin
