// Temporary stand-ins until the self-check and the verification road join the tree;
// weak so the real definitions win wherever both are linked.
#include <cstdio>

#include "app/options.h"

namespace zelvatrin {

[[gnu::weak]] int runSelfCheck() {
  std::fputs("[ERROR] self-check not available yet\n", stderr);
  return 1;
}

[[gnu::weak]] int runVerificationRoad(const CommandLineOptions&) {
  std::fputs("[ERROR] merge road not available yet\n", stderr);
  return 1;
}

}  // namespace zelvatrin
