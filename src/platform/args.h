#pragma once

#include <string>
#include <vector>

namespace zelvatrin {

/// The program's arguments as UTF-8, argument 0 first. On Windows they come from the
/// wide command line; where that is unavailable (and on POSIX) argv is copied byte for byte.
std::vector<std::string> getUtf8Arguments(int argc, char** argv);

}  // namespace zelvatrin
