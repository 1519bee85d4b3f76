#pragma once

namespace zelvatrin {

/// Runs one invocation from the process's arguments and returns its exit code.
int runProgram(int argc, char** argv);

}  // namespace zelvatrin
