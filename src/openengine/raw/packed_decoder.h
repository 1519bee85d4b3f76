#pragma once
// Nikon's uncompressed 14-bit layout of older Z bodies: samples packed least-significant
// bit first, four per seven bytes, each row padded to a multiple of 16 bytes.

#include <cstdint>
#include <string>

#include "tiff/byte_view.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// The strip size of a packed 14-bit image of this size (row bytes rounded up to 16).
std::uint64_t packed14StripBytes(std::uint32_t width, std::uint32_t height);

/// Decodes a packed 14-bit `strip` into `image`; "" on success, else the reason.
std::string decodePacked14(tiff::ByteView strip, std::uint32_t width, std::uint32_t height,
                           CfaImage& image, const DecodeWatch& watch = {});

}  // namespace zelvatrin::openengine
