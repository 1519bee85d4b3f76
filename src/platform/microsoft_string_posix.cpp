#include <cstdlib>

#include "platform/microsoft_string.h"

namespace zelvatrin {

// No Microsoft runtime here: the C heap stands in, so the layout code runs in native tests.
void* microsoftRuntimeAllocate(std::size_t bytes) { return std::malloc(bytes); }

void microsoftRuntimeFree(void* block) { std::free(block); }

}  // namespace zelvatrin
