#pragma once
// The first frame's Nikon maker note as the DNG carries it: entries that describe the
// frame's raw layout (its crop area, black level, compression, linearisation table,
// high-speed crop and the pointer to the frame's own preview) contradict the merged image
// and are taken out, so readers take geometry and levels from the DNG's own tags.

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvatrin::openengine {

/// Maker-note tags dropped from the copy.
inline constexpr std::uint16_t kRawLayoutMakerNoteTags[] = {0x0011, 0x001b, 0x003d, 0x0045,
                                                            0x0051, 0x0093, 0x0096};

/// The maker note without the raw-layout entries; nullopt when it is not a Nikon maker
/// note with an embedded TIFF header and a readable first directory (then it is left out).
std::optional<std::vector<std::uint8_t>> makerNoteWithoutRawLayout(
    const std::vector<std::uint8_t>& note);

}  // namespace zelvatrin::openengine
