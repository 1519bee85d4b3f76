#include "testsupport/run_program.h"

namespace zelvatrin::testing {

std::string withLfLineEnds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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
