#pragma once
// Damage done on purpose to a good little-endian NEF (a generated frame): the crafted
// files that once made the reader spend memory out of all proportion to the file.

#include <cstdint>
#include <string>

namespace zelvatrin::testing {

/// `file` with a new EXIF IFD at its end: the old entries, then `extraEntries` UNDEFINED
/// entries whose values all are the same `valueBytes` bytes, appended once. IFD0's EXIF
/// link points at the new IFD. `file` unchanged when it has no EXIF link.
std::string withSharedExifValues(std::string file, std::uint32_t extraEntries,
                                 std::uint32_t valueBytes);

}  // namespace zelvatrin::testing
