#pragma once
// Whole-program test bench: a copy of the program in a fresh folder, with or without a
// merge engine library and prm.bin beside it, run as a child in a working folder of its own.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::testing {

enum class EngineCopy { None, Scripted, WithoutEntryPoint };

struct SandboxSetup {
  EngineCopy engine = EngineCopy::Scripted;
  bool parameterFile = true;
};

class ProgramSandbox {
 public:
  explicit ProgramSandbox(SandboxSetup setup = {});

  /// The folder holding the program copy (its prm.bin and engine library go here).
  std::filesystem::path binFolder() const;
  /// The child's working folder.
  std::filesystem::path workFolder() const;
  /// The absolute UTF-8 path of `name` inside the working folder.
  std::string workPath(const std::string& name) const;
  /// Writes `contents` into the working folder and returns its absolute UTF-8 path.
  std::string writeWorkFile(const std::string& name, const std::string& contents) const;
  /// Writes `count` files "<prefix>NN.NEF" holding `bytes`, as one burst: file NN is shot NN
  /// when the frame has a burst record (withShotNumber). Returns their absolute UTF-8 paths.
  std::vector<std::string> writeFrames(std::size_t count, const std::string& bytes,
                                       const std::string& prefix = "frames/f") const;
  /// Gives the scripted engine its commands for the following runs.
  void setEngineScript(const std::string& script);

  ProgramResult run(const std::vector<std::string>& arguments) const;
  RunningProgram start(const std::vector<std::string>& arguments) const;

 private:
  TempDir dir_;
  std::map<std::string, std::string> environment_;
};

/// The program under test (ZELVATRIN_PROGRAM overrides the built one for cross runs).
std::filesystem::path programUnderTest();

/// Bytes of a valid 14-bit pixel-shift frame of the fixture camera (NIKON Z8, 8256 × 5504).
std::string goodFrameBytes();

/// The validation summary of frames written with goodFrameBytes().
inline constexpr const char* kGoodFrameSummary = "NIKON Z8 (8256 × 5504, 14-bit .NEF)";

/// Arguments: `before`, then every path of `frames`.
std::vector<std::string> withFrames(std::vector<std::string> before,
                                    const std::vector<std::string>& frames);

}  // namespace zelvatrin::testing
