/*
 * Starts the child with CreateProcessW in a new process group, giving it the command line, a
 * UTF-16 environment block, inheritable pipe write ends for standard output and error, and NUL as
 * standard input. Two threads read the pipes until they break, while wait() blocks on the process
 * handle, takes the exit code, closes the handle and joins the readers. startProgram quotes the
 * arguments into one line, runProgramWithCommandLine appends the caller's text as written, and
 * both go through startWithCommandLine. sendSignal does nothing here, and the destructor uses
 * TerminateProcess with code 1 before waiting.
 */
#include <windows.h>

#include <thread>
#include <utility>

#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/run_program.h"

namespace zelvatrin::testing {

// processId is also the id of the new process group, which Ctrl+Break is sent to.
struct RunningProgram::State {
  HANDLE process = nullptr;
  DWORD processId = 0;
  bool waited = false;
  std::string stdoutText;
  std::string stderrText;
  std::thread stdoutReader;
  std::thread stderrReader;
};

namespace {

// Each UTF-16 unit is copied into one wchar_t, which holds 16 bits on Windows, so the text is
// unchanged.
std::wstring wide(const std::string& utf8) {
  const std::u16string text = utf8ToWide(utf8);
  return std::wstring(text.begin(), text.end());
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
  const std::u16string line =
      windowsCommandLine(std::u16string(program.begin(), program.end()), arguments);
  return std::wstring(line.begin(), line.end());
}

std::wstring quoted(const std::wstring& argument) {
  const std::u16string text =
      quoteWindowsArgument(std::u16string(argument.begin(), argument.end()));
  return std::wstring(text.begin(), text.end());
}

// Our environment with the launch's variables replacing or adding entries, as a block.
std::wstring environmentBlock(const std::map<std::string, std::string>& additions) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';) {
    const std::wstring text = entry;
    entry += text.size() + 1;
    // The search for '=' starts at the second character, so a name that itself begins with '='
    // stays whole.
    const std::size_t equals = text.find(L'=', 1);
    bool replaced = false;
    for (const auto& addition : additions) {
      // Names are compared ignoring case, as Windows treats variable names, so an addition named
      // path replaces an inherited PATH.
      if (CompareStringOrdinal(text.c_str(), static_cast<int>(equals), wide(addition.first).c_str(),
                               -1, TRUE) == CSTR_EQUAL) {
        replaced = true;
      }
    }
    if (!replaced) block += text + L'\0';
  }
  if (current != nullptr) FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : additions) block += wide(name) + L"=" + wide(value) + L'\0';
  // This last null closes the block, leaving two nulls in a row after the final entry.
  block += L'\0';
  return block;
}

// ReadFile fails once every write end is closed, which ends the loop; a read of zero bytes ends it
// too.
void drain(HANDLE pipe, std::string& text) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(pipe);
}

bool makePipe(HANDLE& readEnd, HANDLE& writeEnd) {
  // The pipe is made inheritable so CreateProcessW can hand the write end to the child; the read
  // end is then made non-inheritable, since a copy held by the child would keep the pipe from
  // breaking.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

RunningProgram::RunningProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;
RunningProgram& RunningProgram::operator=(RunningProgram&&) noexcept = default;

RunningProgram::~RunningProgram() {
  if (state_ == nullptr || state_->process == nullptr || state_->waited) return;
  TerminateProcess(state_->process, 1);
  wait();
}

bool RunningProgram::started() const { return state_ != nullptr && state_->process != nullptr; }

void RunningProgram::sendInterrupt() {
  // Ctrl+C cannot be sent to one process group alone; Ctrl+Break can, and the program
  // treats both alike.
  if (started() && !state_->waited) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->processId);
}

void RunningProgram::sendSignal(int /*posixSignal*/) {}

ProgramResult RunningProgram::wait() {
  ProgramResult result;
  if (!started() || state_->waited) return result;
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  // If the exit code cannot be read, exitCode stays -1.
  if (GetExitCodeProcess(state_->process, &code)) result.exitCode = static_cast<int>(code);
  CloseHandle(state_->process);
  state_->waited = true;
  state_->stdoutReader.join();
  state_->stderrReader.join();
  result.stdoutText = std::move(state_->stdoutText);
  result.stderrText = std::move(state_->stderrText);
  return result;
}

namespace {

// The line is taken by value because CreateProcessW may write into the command-line buffer it is
// given.
RunningProgram startWithCommandLine(const ProgramLaunch& launch, const std::wstring& program,
                                    std::wstring line) {
  auto state = std::make_unique<RunningProgram::State>();
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!makePipe(outRead, outWrite)) return RunningProgram(std::move(state));
  if (!makePipe(errRead, errWrite)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return RunningProgram(std::move(state));
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The NUL handle is inheritable so the child can use it as standard input.
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring environment = environmentBlock(launch.environment);
  const std::wstring directory = launch.workingDirectory.wstring();
  PROCESS_INFORMATION info{};
  // CREATE_UNICODE_ENVIRONMENT matches the wide-character block; TRUE lets the child inherit the
  // pipe write ends and the NUL handle.
  const BOOL created = CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, TRUE,
      CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, environment.data(),
      directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  // Closing the parent's copies of the write ends leaves the child as their only holder, so the
  // readers see the pipes break when it ends.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nullInput != INVALID_HANDLE_VALUE) CloseHandle(nullInput);
  if (!created) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return RunningProgram(std::move(state));
  }
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(info.hThread);
  state->process = info.hProcess;
  state->processId = info.dwProcessId;
  RunningProgram::State* raw = state.get();
  state->stdoutReader = std::thread([raw, outRead] { drain(outRead, raw->stdoutText); });
  state->stderrReader = std::thread([raw, errRead] { drain(errRead, raw->stderrText); });
  return RunningProgram(std::move(state));
}

}  // namespace

RunningProgram startProgram(const ProgramLaunch& launch) {
  std::error_code error;
  const std::wstring program = std::filesystem::absolute(launch.executable, error).wstring();
  return startWithCommandLine(launch, program, commandLine(program, launch.arguments));
}

ProgramResult runProgramWithCommandLine(const std::filesystem::path& executable,
                                        const std::string& argumentText,
                                        const std::filesystem::path& workingDirectory) {
  std::error_code error;
  const std::wstring program = std::filesystem::absolute(executable, error).wstring();
  // The launch carries no arguments or environment additions, so the child gets this process's
  // environment unchanged and only the folder comes from the caller.
  const ProgramLaunch launch{executable, {}, workingDirectory, {}};
  return startWithCommandLine(launch, program, quoted(program) + L" " + wide(argumentText))
      .wait();
}

}  // namespace zelvatrin::testing
