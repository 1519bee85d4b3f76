#pragma once
// Nikon's lossless raw compression: one MSB-first bit stream of Huffman-coded differences
// along four prediction chains, one per colour-filter phase.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tiff/byte_view.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// What the lossless decoder needs besides the strip.
struct LosslessParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 14;           // 12 or 14
  std::array<std::uint16_t, 4> predictors{};  // even row col 0/1, odd row col 0/1
};

/// The fewest strip bytes a valid `params` image can take; smaller strips are truncated.
std::uint64_t minimumLosslessBytes(const LosslessParams& params);

/// Decodes `strip` into `image` (resized to width × height); "" on success, else the reason
/// (truncated stream, an invalid code or a value outside 0 .. 2^bits − 1, with the row).
/// Never reads outside `strip`.
std::string decodeNikonLossless(tiff::ByteView strip, const LosslessParams& params, CfaImage& image,
                                const DecodeWatch& watch = {});

/// Fills `buffer` with the next `length` bytes of a strip; false when they cannot be read.
using StripPieceReader = std::function<bool(std::uint8_t* buffer, std::size_t length)>;

/// The same over a strip of `stripBytes` bytes read piece by piece in order, so only a
/// small window of it is ever in memory; a failed read ends the decode with a reason.
std::string decodeNikonLossless(std::uint64_t stripBytes, const StripPieceReader& read,
                                const LosslessParams& params, CfaImage& image,
                                const DecodeWatch& watch = {});

}  // namespace zelvatrin::openengine
