#include <cstdio>
#include <exception>

#include "bursts/bursts_program.h"

int main(int argc, char** argv) {
  // Expected failures have their own exit codes; this only keeps an unforeseen fault
  // (such as memory running out) from ending in an abort dialog.
  try {
    return zelvatrin::bursts::runBurstsProgram(argc, argv);
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "[ERROR] Unexpected internal error: %s\n", fault.what());
    return 1;
  }
}
