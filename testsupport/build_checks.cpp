#include "testsupport/build_checks.h"

namespace zelvatrin::testing {

// GCC names the sanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
bool builtWithAddressSanitizer() { return true; }
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
bool builtWithAddressSanitizer() { return true; }
#else
bool builtWithAddressSanitizer() { return false; }
#endif
#else
bool builtWithAddressSanitizer() { return false; }
#endif

}  // namespace zelvatrin::testing
