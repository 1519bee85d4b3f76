#pragma once
// Each stage's wall and CPU seconds on the error stream when ZELVATRIN_STAGE_TIMES=1, one
// line a stage, so that a slow merge shows where its time goes and which stages leave a
// core idle (CPU seconds near the wall seconds on a many-core machine). Off, a timer costs
// one test of a flag; either way the outputs and what the program reports are the same.
//
//   PixelShiftCombine: stage "decode" (output 1 of 4): 1.234 s wall, 2.345 s CPU
//   PixelShiftCombine: stage "merge" (output 1 of 1): 0.8 s wall, 0.7 s CPU, pieces on one thread
//
// A stage's CPU seconds are the whole process's over the stage, except for a stage done in
// pieces between other work (StagePieces), whose CPU seconds are its own thread's.

#include <string>

namespace zelvatrin::openengine {

/// The environment variable that turns the stage times on ("1").
inline constexpr const char* kStageTimesVariable = "ZELVATRIN_STAGE_TIMES";

/// True when kStageTimesVariable is "1" (read once per process).
bool stageTimesWanted();

/// Names the output that the stages work on, until it ends ("output 1 of 4").
class StageOutput {
 public:
  explicit StageOutput(std::string label);
  ~StageOutput();
  StageOutput(const StageOutput&) = delete;
  StageOutput& operator=(const StageOutput&) = delete;

 private:
  std::string previous_;
};

/// Times one stage from its construction until stop() or its end, whichever comes first.
class StageTimer {
 public:
  explicit StageTimer(const char* name);
  ~StageTimer() { stop(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

  /// Ends the stage and writes its line; later calls do nothing.
  void stop();

 private:
  const char* name_;
  bool running_ = false;
  double wallStart_ = 0, cpuStart_ = 0;
};

/// A stage done in pieces on one thread between other work (the summing a frame stream's
/// consumer does while the decoders run): the pieces' seconds add up, written at its end.
class StagePieces {
 public:
  explicit StagePieces(const char* name);
  ~StagePieces();
  StagePieces(const StagePieces&) = delete;
  StagePieces& operator=(const StagePieces&) = delete;

  /// Runs `work()` as one piece and returns what it returns.
  template <typename Work>
  decltype(auto) time(Work&& work) {
    const Piece piece(*this);
    return work();
  }

 private:
  struct Piece {
    explicit Piece(StagePieces& stage);
    ~Piece();
    StagePieces& stage;
    double wallStart = 0, cpuStart = 0;
  };

  const char* name_;
  bool wanted_;
  double wall_ = 0, cpu_ = 0;
};

}  // namespace zelvatrin::openengine
