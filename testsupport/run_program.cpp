#include "testsupport/run_program.h"

namespace zelvatrin::testing {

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
