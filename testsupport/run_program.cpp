/*
 * Starts a child with captured output in its own process group, and drains stdout and stderr on
 * two threads so the child is not held up by a full pipe. RunningProgram owns this state; wait
 * polls until the child exits, joins the readers and hands over the text. The destructor kills and
 * waits for any started child that was never waited for. runProgram and runProgramWithCommandLine
 * are a start followed by a wait.
 */
#include "testsupport/run_program.h"

#include <thread>
#include <utility>

#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin::testing {

// Kept on the heap behind a unique_ptr, so the reader threads' raw pointer stays valid when a
// RunningProgram is moved.
struct RunningProgram::State {
  ChildProcess child;
  bool started = false;
  bool waited = false;
  std::string stdoutText;
  std::string stderrText;
  std::thread stdoutReader;
  std::thread stderrReader;
};

namespace {

// Long enough that waiting costs nothing, short enough for a responsive loop.
constexpr int kWaitStepMilliseconds = 1000;

// The program path is made absolute, as the child may start in another folder.
RunningProgram start(const ProgramLaunch& launch, const ChildStartOptions& options) {
  auto state = std::make_unique<RunningProgram::State>();
  std::error_code ignored;
  const std::string program = pathToUtf8(std::filesystem::absolute(launch.executable, ignored));
  std::string error;
  state->child = startChildProcess(program, launch.arguments, options, error);
  // A handle of -1 marks a failed start. The error text is dropped, and the returned program
  // reports started() false, so its wait gives a default ProgramResult.
  state->started = state->child.handle != -1;
  if (!state->started) return RunningProgram(std::move(state));
  RunningProgram::State* raw = state.get();
  state->stdoutReader =
      std::thread([raw] { raw->stdoutText = readChildOutput(raw->child.outputPipe); });
  state->stderrReader =
      std::thread([raw] { raw->stderrText = readChildOutput(raw->child.errorPipe); });
  return RunningProgram(std::move(state));
}

ChildStartOptions optionsFor(const ProgramLaunch& launch) {
  ChildStartOptions options;
  options.captureOutput = true;
  options.workingDirectory = pathToUtf8(launch.workingDirectory);
  options.environment = launch.environment;
  options.newProcessGroup = true;
  return options;
}

}  // namespace

RunningProgram::RunningProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;
RunningProgram& RunningProgram::operator=(RunningProgram&&) noexcept = default;

RunningProgram::~RunningProgram() {
  // A moved-from or unstarted program has nothing to clean up. Otherwise the child is killed
  // first, so that wait cannot hang on one still running.
  if (!started() || state_->waited) return;
  killChildProcess(state_->child);
  wait();
}

bool RunningProgram::started() const { return state_ != nullptr && state_->started; }

void RunningProgram::sendInterrupt() {
  if (started() && !state_->waited) interruptChildProcess(state_->child);
}

void RunningProgram::sendSignal(int posixSignal) {
  if (started() && !state_->waited) signalChildProcess(state_->child, posixSignal);
}

ProgramResult RunningProgram::wait() {
  ProgramResult result;
  if (!started() || state_->waited) return result;
  std::optional<int> code;
  // Polls in one-second steps until an exit code arrives; there is no overall limit.
  while (!(code = waitChildProcess(state_->child, kWaitStepMilliseconds))) {}
  state_->waited = true;
  // The readers are joined before their strings are moved out, so neither thread is still writing
  // them.
  state_->stdoutReader.join();
  state_->stderrReader.join();
  result.exitCode = *code;
  result.stdoutText = std::move(state_->stdoutText);
  result.stderrText = std::move(state_->stderrText);
  return result;
}

RunningProgram startProgram(const ProgramLaunch& launch) {
  return start(launch, optionsFor(launch));
}

ProgramResult runProgramWithCommandLine(const std::filesystem::path& executable,
                                        const std::string& argumentText,
                                        const std::filesystem::path& workingDirectory) {
  const ProgramLaunch launch{executable, {}, workingDirectory, {}};
  ChildStartOptions options = optionsFor(launch);
  // The arguments travel as one text in windowsArgumentText, and the launch's list is left empty.
  options.windowsArgumentText = argumentText;
  return start(launch, options).wait();
}

std::string withLfLineEnds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when an LF follows: "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result.push_back(text[i]);
  }
  return result;
}

ProgramResult runProgram(const ProgramLaunch& launch) {
  RunningProgram child = startProgram(launch);
  return child.wait();
}

ProgramResult runProgram(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory,
                         const std::map<std::string, std::string>& environment) {
  return runProgram(ProgramLaunch{executable, arguments, workingDirectory, environment});
}

}  // namespace zelvatrin::testing
