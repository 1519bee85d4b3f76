#pragma once
// Questions about how the tests themselves were built.

namespace zelvatrin::testing {

/// True when the code runs under AddressSanitizer, whose shadow memory and quarantine make
/// peak-memory figures meaningless.
bool builtWithAddressSanitizer();

}  // namespace zelvatrin::testing
