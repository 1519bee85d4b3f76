#pragma once
// The maker-note records that tell whether a Nikon frame was taken in pixel-shift mode.

#include <cstdint>
#include <vector>

#include "nef/metadata_reader.h"

namespace zelvatrin {

enum class PixelShiftMark { PixelShift, NotPixelShift, Unrecognised };

/// Decides from the maker-note IFD's records; stores byte 4 of a "0100" 0x005E record in
/// `pixelShiftByte`.
PixelShiftMark readPixelShiftMark(TiffSource& source, const NikonMakerNote& note,
                                  const std::vector<tiff::IfdEntry>& entries,
                                  std::uint8_t& pixelShiftByte);

}  // namespace zelvatrin
