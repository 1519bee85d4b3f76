#pragma once
// Which system the tests run on, for tests that only make sense on one of them: they
// ask at run time and skip with a reason, so every test file builds everywhere.

namespace zelvatrin::testing {

/// True when the tests run as a Windows program (on Windows itself or under Wine).
bool runningOnWindows();

/// True when the Windows program runs under Wine rather than on Windows.
bool runningUnderWine();

}  // namespace zelvatrin::testing

namespace zelvatrin::testing {

/// Windows only: the busy blocks of the process heap (HeapWalk), where Microsoft's runtime
/// allocates; -1 elsewhere.
long processHeapBusyBlocks();

}  // namespace zelvatrin::testing
