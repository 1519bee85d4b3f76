#pragma once
// CPU time used so far, for the engine's stage times: what a stage cost beside how long it
// took, which on a busy machine can differ a lot.

namespace zelvatrin {

/// CPU seconds (user and system) every thread of this process has used; 0 where the
/// system does not say.
double processCpuSeconds();

/// CPU seconds (user and system) the calling thread has used; 0 where the system does not say.
double threadCpuSeconds();

}  // namespace zelvatrin
