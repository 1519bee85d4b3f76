#pragma once
// Nikon lossless compression, encoder side: the counterpart of the open engine's decoder,
// used to write test frames that real raw decoders read.

#include <array>
#include <cstdint>
#include <vector>

namespace zelvatrin::burstgen {

/// The four initial predictors Z bodies write (even row col 0/1, odd row col 0/1).
inline constexpr std::array<std::uint16_t, 4> kZPredictors{2048, 2048, 2048, 2048};

/// Encodes `samples` (width × height, each below 2^bitsPerSample; 12 or 14 bits) as one
/// MSB-first stream with tree 2 (12-bit) or tree 5 (14-bit); the last byte is zero-padded.
std::vector<std::uint8_t> encodeNikonLossless(
    const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
    std::uint32_t bitsPerSample, const std::array<std::uint16_t, 4>& predictors = kZPredictors);

}  // namespace zelvatrin::burstgen
