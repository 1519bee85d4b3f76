#pragma once
// A small baseline JPEG encoder (ITU T.81 sequential DCT, 8-bit) for the DNG's preview:
// YCbCr 4:4:4, the standard quantisation tables scaled to a quality, Huffman tables
// optimised for the image. Only what a preview needs; Debian's libjpeg is not linked so
// the engine keeps to the standard library.

#include <cstdint>
#include <string>

namespace zelvatrin::openengine {

/// Encodes `width` × `height` interleaved 8-bit RGB pixels as one JPEG stream (SOI to
/// EOI); quality 1..100 as in the usual scaling of the standard tables. An empty image,
/// or one beyond 65535 pixels a side, gives an empty string.
std::string encodeBaselineJpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                               int quality);

}  // namespace zelvatrin::openengine
