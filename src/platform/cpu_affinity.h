#pragma once
// How many processors this process may run on: what a batch system (Slurm's task
// affinity, taskset, a Windows job's affinity) gave it, not the machine's core count.

namespace zelvatrin {

/// The processors in this process's affinity mask; the machine's count when the mask cannot
/// be read, and at least 1.
unsigned usableCpuCount();

}  // namespace zelvatrin
