#include <cstdio>
#include <exception>

#include "app/entry.h"

int main(int argc, char** argv) {
  // Every expected failure is an outcome with its own exit code; this only keeps an
  // unforeseen fault (such as memory running out) from ending in an abort dialog.
  try {
    return zelvatrin::runProgram(argc, argv);
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "[ERROR] Unexpected internal error: %s\n", fault.what());
    return 1;
  }
}
