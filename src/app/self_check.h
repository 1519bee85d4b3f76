#pragma once

namespace zelvatrin {

/// Prints the runtime self-check report and verdict; returns 0 when ready, 1 when not.
int runSelfCheck();

}  // namespace zelvatrin
