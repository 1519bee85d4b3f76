#pragma once
// The one check of the engine's parameter file prm.bin beside the executable, before any
// engine is loaded: the merge road refuses to start without a sound one, the self-check
// reports what it found.

#include <cstdint>
#include <string>

namespace zelvatrin {

struct ParameterFileCheck {
  std::string hostBase;  // the executable's folder, "" when it is unknown
  std::string path;      // where prm.bin is expected
  bool present = false;  // a regular file whose size could be read and is not 0
  std::uintmax_t size = 0;
  /// Present, in the open engine's form, and cut off, padded or with a wrong checksum. A
  /// file of another form (another engine's own) is not judged.
  bool damaged = false;

  /// The engine can find it: the folder is known and the file is there.
  bool inPlace() const { return !hostBase.empty() && present; }
};

/// Looks at prm.bin beside the executable.
ParameterFileCheck checkParameterFile();

}  // namespace zelvatrin
