#pragma once
// Where a loaded library or program file lies, so that it can find files shipped beside it.

#include <string>

namespace zelvatrin {

/// The UTF-8 full path of the executable or shared library that contains
/// `addressInModule` (dladdr / GetModuleHandleExW + GetModuleFileNameW); "" when unknown.
std::string modulePathOf(const void* addressInModule);

}  // namespace zelvatrin
