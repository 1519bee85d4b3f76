// Temporary stand-in until the verification road joins the tree; delete this file (and
// its line in CMakeLists.txt) when road.cpp arrives.
#include <cstdio>

#include "app/road.h"

namespace zelvatrin {

int runVerificationRoad(const CommandLineOptions&) {
  std::fputs("[ERROR] merge road not available yet\n", stderr);
  return 1;
}

}  // namespace zelvatrin
