#pragma once
// The companion program zelvatrin-bursts: lists the bursts of a folder, writes input
// lists and merges the complete bursts with zelvatrin.

namespace zelvatrin::bursts {

/// Runs the companion with the process's arguments and returns its exit code.
int runBurstsProgram(int argc, char** argv);

}  // namespace zelvatrin::bursts
