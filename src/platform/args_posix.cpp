#include "platform/args.h"

namespace zelvatrin {

// POSIX has no wide command line: argv already holds the bytes the user typed, which a
// UTF-8 locale delivers as UTF-8.
std::vector<std::string> getUtf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace zelvatrin
