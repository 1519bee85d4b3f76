#include "openengine/common/stage_times.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/cpu_time.h"

namespace zelvatrin::openengine {
namespace {

// The output the stages work on; one job runs at a time. Not thread_local: the engine is a
// library loaded at run time, where a thread-local object made LeakSanitizer's own check at
// the program's exit crash.
std::mutex outputMutex;
std::string currentOutput;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One line, written whole; nothing here may throw (the timers write from destructors).
void writeStageLine(const char* name, double wall, double cpu, const char* note) {
  char line[256];
  const std::lock_guard<std::mutex> lock(outputMutex);
  if (currentOutput.empty())
    std::snprintf(line, sizeof line, "PixelShiftCombine: stage \"%s\": %.3f s wall, %.3f s CPU%s\n",
                  name, wall, cpu, note);
  else
    std::snprintf(line, sizeof line,
                  "PixelShiftCombine: stage \"%s\" (%s): %.3f s wall, %.3f s CPU%s\n", name,
                  currentOutput.c_str(), wall, cpu, note);
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace

bool stageTimesWanted() {
  static const bool wanted = [] {
    const char* value = std::getenv(kStageTimesVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return wanted;
}

StageOutput::StageOutput(std::string label) {
  const std::lock_guard<std::mutex> lock(outputMutex);
  previous_ = std::move(currentOutput);
  currentOutput = std::move(label);
}

StageOutput::~StageOutput() {
  const std::lock_guard<std::mutex> lock(outputMutex);
  currentOutput = std::move(previous_);
}

StageTimer::StageTimer(const char* name) : name_(name), running_(stageTimesWanted()) {
  if (!running_) return;
  wallStart_ = wallSeconds();
  cpuStart_ = processCpuSeconds();
}

void StageTimer::stop() {
  if (!running_) return;
  running_ = false;
  writeStageLine(name_, wallSeconds() - wallStart_, processCpuSeconds() - cpuStart_, "");
}

StagePieces::StagePieces(const char* name) : name_(name), wanted_(stageTimesWanted()) {}

StagePieces::~StagePieces() {
  if (wanted_) writeStageLine(name_, wall_, cpu_, ", pieces on one thread");
}

StagePieces::Piece::Piece(StagePieces& timed) : stage(timed) {
  if (!stage.wanted_) return;
  wallStart = wallSeconds();
  cpuStart = threadCpuSeconds();
}

StagePieces::Piece::~Piece() {
  if (!stage.wanted_) return;
  stage.wall_ += wallSeconds() - wallStart;
  stage.cpu_ += threadCpuSeconds() - cpuStart;
}

}  // namespace zelvatrin::openengine
