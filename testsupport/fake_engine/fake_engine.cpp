// A scriptable stand-in for the merge engine, loaded by the real loader in whole-program
// tests. The script file named by ZELVATRIN_FAKE_ENGINE_SCRIPT holds one command a line:
//   progress <jobs> <job> <pct>     report progress; a true answer stops the engine (false)
//   progress_many <count> <jobs>    report progress <count> times in a row, as fast as it can
//   spin_until_cancelled <ms>       report progress until told to stop (then false) or <ms> pass
//   write_error <code>              report a failed write
//   create <index> [bytes]          write output <index> (from 0), "fake" or <bytes> long
//   create_all                      write every output
//   touch <path>                    create a file at <path> (e.g. a cancel file or a marker)
//   sleep <ms>                      wait
//   record <path>                   write down every argument received
//   return true|false               end with that result
// Without a script every output is written and the merge succeeds.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_abi/engine_api.h"

namespace {

using zelvatrin::EngineProgressCallback;
using zelvatrin::EngineWriteErrorCallback;

struct Call {
  std::int32_t inputCount;
  const char* const* inputPaths;
  std::int32_t outputCount;
  const char* const* outputPaths;
  const std::string& software;
  bool caCorrection;
  EngineProgressCallback progress;
  EngineWriteErrorCallback writeError;
};

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
}

void createOutput(const Call& call, long index, long bytes) {
  if (index < 0 || index >= call.outputCount) return;
  writeFile(call.outputPaths[index],
            bytes < 0 ? std::string("fake") : std::string(static_cast<std::size_t>(bytes), 'x'));
}

void recordCall(const Call& call, const std::string& path) {
  std::string text = "input_count " + std::to_string(call.inputCount) + "\n";
  for (std::int32_t i = 0; i < call.inputCount; ++i)
    text += "input " + std::string(call.inputPaths[i]) + "\n";
  text += "output_count " + std::to_string(call.outputCount) + "\n";
  for (std::int32_t i = 0; i < call.outputCount; ++i)
    text += "output " + std::string(call.outputPaths[i]) + "\n";
  text += "software " + call.software + "\n";
  text += std::string("ca_correction ") + (call.caCorrection ? "true" : "false") + "\n";
  writeFile(path, text);
}

// True when the engine was told to stop before the time ran out.
bool spinUntilCancelled(const Call& call, long milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (std::int32_t percent = 0; std::chrono::steady_clock::now() < deadline;
       percent = (percent + 1) % 101) {
    if (call.progress(1, 1, percent)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool progressMany(const Call& call, long count, std::int32_t jobs) {
  for (long i = 0; i < count; ++i) {
    const auto job = static_cast<std::int32_t>(1 + i % jobs);
    if (call.progress(jobs, job, static_cast<std::int32_t>(i % 101))) return true;
  }
  return false;
}

enum class Step { Next, ReturnTrue, ReturnFalse };

Step runCommand(const Call& call, std::istringstream& words) {
  std::string command;
  words >> command;
  long a = -1, b = -1, c = -1;
  std::string text;
  if (command == "progress") {
    words >> a >> b >> c;
    const bool stop = call.progress(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                                    static_cast<std::int32_t>(c));
    return stop ? Step::ReturnFalse : Step::Next;
  }
  if (command == "progress_many") {
    words >> a >> b;
    return progressMany(call, a, static_cast<std::int32_t>(b < 1 ? 1 : b)) ? Step::ReturnFalse
                                                                           : Step::Next;
  }
  if (command == "spin_until_cancelled") {
    words >> a;
    return spinUntilCancelled(call, a) ? Step::ReturnFalse : Step::Next;
  }
  if (command == "write_error") {
    words >> a;
    call.writeError(static_cast<std::int32_t>(a));
  } else if (command == "create") {
    words >> a >> b;
    createOutput(call, a, b);
  } else if (command == "create_all") {
    for (long i = 0; i < call.outputCount; ++i) createOutput(call, i, -1);
  } else if (command == "touch") {
    std::getline(words >> std::ws, text);
    writeFile(text, "");
  } else if (command == "sleep") {
    words >> a;
    std::this_thread::sleep_for(std::chrono::milliseconds(a));
  } else if (command == "record") {
    std::getline(words >> std::ws, text);
    recordCall(call, text);
  } else if (command == "return") {
    words >> text;
    return text == "true" ? Step::ReturnTrue : Step::ReturnFalse;
  }
  return Step::Next;
}

bool runScript(const Call& call, const char* scriptPath) {
  std::ifstream script(scriptPath, std::ios::binary);
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    const Step step = runCommand(call, words);
    if (step != Step::Next) return step == Step::ReturnTrue;
  }
  return true;
}

}  // namespace

extern "C" ZELVATRIN_FAKE_ENGINE_EXPORT bool PixelShiftCombine(
    std::int32_t inputCount, const char* const* inputPaths, std::int32_t outputCount,
    const char* const* outputPaths, zelvatrin::EngineTextArgument softwareArgument,
    bool caCorrection, EngineProgressCallback progress, EngineWriteErrorCallback writeError) {
  std::string software;
  std::string fault;
  if (!zelvatrin::takeEngineText(softwareArgument, software, fault)) return false;
  const Call call{inputCount, inputPaths,   outputCount, outputPaths,
                  software,   caCorrection, progress,    writeError};
  const char* scriptPath = std::getenv("ZELVATRIN_FAKE_ENGINE_SCRIPT");
  if (scriptPath == nullptr || *scriptPath == '\0') {
    for (long i = 0; i < outputCount; ++i) createOutput(call, i, -1);
    return true;
  }
  return runScript(call, scriptPath);
}
