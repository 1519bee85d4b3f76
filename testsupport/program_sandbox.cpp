/*
 * Sets up a TempDir with bin and work folders and copies the program into bin. Depending on
 * SandboxSetup, it also copies an engine build and writes prm.bin there. The copy runs as a child
 * with work as its folder and the environment that setEngineScript fills. Frame files are written
 * into work with their shot numbers stamped in, and runs go through run_program's launchers.
 */
#include "testsupport/program_sandbox.h"

#include <cstdlib>
#include <system_error>

#include "platform/text.h"
#include "testsupport/shot_numbers.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin::testing {
namespace {

std::filesystem::path engineBuild(EngineCopy engine) {
  // Both engine builds come from paths fixed at build time; the constructor never calls this with
  // None.
  return engine == EngineCopy::Scripted
             ? std::filesystem::path(ZELVATRIN_FAKE_ENGINE_PATH)
             : std::filesystem::path(ZELVATRIN_FAKE_ENGINE_NO_ENTRY_PATH);
}

// Errors are ignored here; a failed copy shows up later, when the program runs without the file.
void copyInto(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::copy_file(file, folder / file.filename(),
                             std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace

std::filesystem::path programUnderTest() {
  if (const char* overridden = std::getenv("ZELVATRIN_PROGRAM")) return overridden;
  return ZELVATRIN_PROGRAM_PATH;
}

ProgramSandbox::ProgramSandbox(SandboxSetup setup) {
  std::error_code error;
  std::filesystem::create_directories(binFolder(), error);
  std::filesystem::create_directories(workFolder(), error);
  // The program alone must run from anywhere: nothing of the build tree is beside it.
  copyInto(programUnderTest(), binFolder());
  if (setup.engine != EngineCopy::None) copyInto(engineBuild(setup.engine), binFolder());
  // Written as bin/prm.bin, beside the program copy.
  if (setup.parameterFile) dir_.write("bin/prm.bin", "camera parameters");
}

std::filesystem::path ProgramSandbox::binFolder() const { return dir_.file("bin"); }

std::filesystem::path ProgramSandbox::workFolder() const { return dir_.file("work"); }

std::string ProgramSandbox::workPath(const std::string& name) const {
  // make_preferred turns the separators into the platform's own.
  return pathToUtf8((workFolder() / pathFromUtf8(name)).make_preferred());
}

std::string ProgramSandbox::writeWorkFile(const std::string& name,
                                          const std::string& contents) const {
  return pathToUtf8(dir_.write("work/" + name, contents));
}

std::vector<std::string> ProgramSandbox::writeFrames(std::size_t count, const std::string& bytes,
                                                     const std::string& prefix) const {
  std::vector<std::string> paths;
  for (std::size_t index = 1; index <= count; ++index) {
    // Appended: a literal + temporary string trips a false GCC 12 -Wrestrict alarm at -O3.
    std::string number = index < 10 ? "0" : "";
    number += std::to_string(index);
    paths.push_back(writeWorkFile(prefix + number + ".NEF",
                                  withShotNumber(bytes, static_cast<std::uint32_t>(index))));
  }
  return paths;
}

void ProgramSandbox::setEngineScript(const std::string& script) {
  // The script goes into a file in the sandbox root, and its path goes into the environment, so it
  // applies to every later run and start. A second call rewrites both.
  environment_["ZELVATRIN_FAKE_ENGINE_SCRIPT"] =
      pathToUtf8(dir_.write("engine_script.txt", script));
}

// The runtime's text mode ends console lines with CR LF on Windows; tests compare LF.
ProgramResult ProgramSandbox::run(const std::vector<std::string>& arguments) const {
  // Runs the copy in bin, under the file name of programUnderTest, not the built program itself.
  ProgramResult result = runProgram(ProgramLaunch{binFolder() / programUnderTest().filename(),
                                                  arguments, workFolder(), environment_});
  result.stdoutText = withLfLineEnds(result.stdoutText);
  result.stderrText = withLfLineEnds(result.stderrText);
  return result;
}

// Unlike run, output reached through start keeps its line endings as the child wrote them.
RunningProgram ProgramSandbox::start(const std::vector<std::string>& arguments) const {
  return startProgram(ProgramLaunch{binFolder() / programUnderTest().filename(), arguments,
                                    workFolder(), environment_});
}

std::string goodFrameBytes() { return buildNef(pixelShiftFrame("NIKON Z8", 8256, 5504)); }

std::vector<std::string> withFrames(std::vector<std::string> before,
                                    const std::vector<std::string>& frames) {
  // `before` is taken by value so it can be extended and returned.
  before.insert(before.end(), frames.begin(), frames.end());
  return before;
}

}  // namespace zelvatrin::testing
