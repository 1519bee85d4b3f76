/*
 * Reads a NEF frame either from bytes already in memory or from a file on disk, parsing its
 * directories with parseNefStructure and, when asked, decoding the raw strip. The disk path parses
 * metadata from a window that starts with the file's first bytes and grows only as far as the
 * directories ask. It then checks the strip against the real file size and decodes it. Lossless
 * strips are streamed from the file through a piece reader; every other strip is loaded whole and
 * goes through decodeStrip. Both paths clear the samples on any error and prefix the error text
 * with the file's display name.
 */
#include "openengine/raw/nef_frame.h"

#include <algorithm>
#include <vector>

#include "openengine/raw/lossless_decoder.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "openengine/raw/nef_structure.h"
#include "openengine/raw/packed_decoder.h"
#include "platform/binary_file.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::openengine {
namespace {

// Compression 34713 in the raw IFD marks Nikon's compressed strips and 1 marks plain samples;
// kLosslessVersion is compared with the first version byte of record 0x0096.
constexpr std::uint32_t kNikonCompressed = 34713;
constexpr std::uint32_t kUncompressed = 1;
constexpr std::uint8_t kLosslessVersion = 0x46;

// Refuses by the maker note's NEF compression kind (13, or 14 shown with an asterisk) or by the
// strip's first four bytes, so a caller needs only those four bytes to decide; empty means neither
// matched.
std::string checkHighEfficiency(tiff::ByteView strip, const RawImageLayout& layout) {
  const int kind = layout.makerNote.nefCompression;
  if (kind == 13 || kind == 14) {
    return std::string("high-efficiency raw") + (kind == 14 ? "*" : "") + " (NEF compression " +
           std::to_string(kind) + ") cannot be decoded; only lossless compressed raw can be merged";
  }
  // JPEG XS start-of-codestream and capabilities markers open every HE strip.
  if (strip.size() >= 4 && strip[0] == 0xFF && strip[1] == 0x10 && strip[2] == 0xFF &&
      strip[3] == 0x50) {
    return "high-efficiency raw (JPEG XS strip) cannot be decoded; only lossless compressed "
           "raw can be merged";
  }
  return {};
}

// Two uppercase hex digits taken from the high and low nibble, e.g. 0xA7 gives "A7".
std::string hexByte(std::uint8_t value) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The plausibility check against the image size runs before the file-bounds check, so an inflated
// StripByteCounts is reported as more than the image can need even when the file is large enough
// to hold it.
std::string checkStrip(std::uint64_t fileSize, const RawImageLayout& layout) {
  if (!layout.stripsContiguous) return "raw strips missing or not contiguous";
  if (layout.stripBytes == 0) {
    return "raw strip is empty (0 bytes at byte " + std::to_string(layout.stripOffset) + ")";
  }
  // The product is computed in 64 bits so that two 32-bit dimensions cannot overflow.
  const std::uint64_t samples = std::uint64_t{layout.width} * layout.height;
  if (layout.stripBytes >
      samples * RawLimits::kMaxStripBytesPerSample + RawLimits::kStripSlackBytes) {
    return "raw strip of " + std::to_string(layout.stripBytes) + " bytes is more than a " +
           std::to_string(layout.width) + " x " + std::to_string(layout.height) + " image can need";
  }
  // The offset is tested first so `fileSize - stripOffset` cannot underflow; e.g. file 1000,
  // offset 900, bytes 200 gives 200 > 100 and is refused.
  if (layout.stripOffset > fileSize || layout.stripBytes > fileSize - layout.stripOffset) {
    return "raw strip (" + std::to_string(layout.stripBytes) + " bytes at byte " +
           std::to_string(layout.stripOffset) + ") is not inside the file (" +
           std::to_string(fileSize) + " bytes)";
  }
  return {};
}

// The lossless decoder's checks before it runs; "" when `decode` may run.
std::string checkLossless(std::uint64_t stripBytes, const RawImageLayout& layout,
                          LosslessParams& lossless) {
  // The checks run in order: record present, lossless version byte, depth 12 or 14, then minimum
  // length. `lossless` is filled only once the first three pass. It takes the strip's size rather
  // than its bytes, so the streaming path can run it before reading the strip.
  const NikonDecoderParams& params = layout.makerNote.decoder;
  if (!params.present) return "maker note record 0x0096 (decoder parameters) missing";
  if (params.version0 != kLosslessVersion) {
    return "lossy Nikon compression (record 0x0096 version " + hexByte(params.version0) + " " +
           hexByte(params.version1) + ") is not supported";
  }
  if (layout.bitsPerSample != 12 && layout.bitsPerSample != 14) {
    return "lossless raw with " + std::to_string(layout.bitsPerSample) +
           " bits per sample is not supported";
  }
  lossless = {layout.width, layout.height, layout.bitsPerSample, params.predictors};
  if (stripBytes < minimumLosslessBytes(lossless)) {
    return "compressed raw strip of " + std::to_string(stripBytes) +
           " bytes is too short for the image size (truncated)";
  }
  return {};
}

std::string decodeCompressed(tiff::ByteView strip, const RawImageLayout& layout, CfaImage& image,
                             const DecodeWatch& watch) {
  LosslessParams lossless;
  std::string error = checkLossless(strip.size(), layout, lossless);
  return error.empty() ? decodeNikonLossless(strip, lossless, image, watch) : error;
}

// `strip` holds the layout's strip bytes, already checked to lie inside the file.
std::string decodeStrip(tiff::ByteView strip, const RawImageLayout& layout, CfaImage& image,
                        const DecodeWatch& watch) {
  std::string error = checkHighEfficiency(strip, layout);
  if (!error.empty()) return error;
  // The high-efficiency check runs before this branch, so a high-efficiency strip whose tag also
  // says 34713 gets that message instead of a decoder-parameter complaint.
  if (layout.compression == kNikonCompressed) {
    return decodeCompressed(strip, layout, image, watch);
  }
  // Packed 14-bit is taken only when the strip's size matches packed14StripBytes exactly; any
  // other uncompressed layout falls through to the unsupported message.
  if (layout.compression == kUncompressed && layout.bitsPerSample == 14 &&
      strip.size() == packed14StripBytes(layout.width, layout.height)) {
    return decodePacked14(strip, layout.width, layout.height, image, watch);
  }
  return "raw compression " + std::to_string(layout.compression) + " with " +
         std::to_string(layout.bitsPerSample) + " bits per sample is not supported";
}

FrameReadResult failure(std::string_view fileName, const std::string& reason) {
  return {false, std::string(fileName) + ": " + reason};
}

// The whole file is in memory here, so the structure is parsed once with no window; with
// `decodeImage` false only the metadata is filled.
FrameReadResult readFromBytes(tiff::ByteView file, std::string_view fileName, NefFrame& frame,
                              bool decodeImage, const DecodeWatch& watch) {
  RawImageLayout layout;
  std::string error = parseNefStructure(file, frame, layout);
  if (error.empty() && decodeImage) error = checkStrip(file.size(), layout);
  if (error.empty() && decodeImage) {
    error = decodeStrip(file.sub(layout.stripOffset, layout.stripBytes), layout, frame.cfa, watch);
  }
  if (!error.empty()) {
    frame.cfa.samples.clear();  // a half-decoded image must not pass for a frame
    return failure(fileName, error);
  }
  return {true, {}};
}

// A zero count succeeds without a read, so no empty buffer is handed to binaryFileReadAt.
bool readRange(std::FILE* file, std::uint64_t offset, std::uint64_t count,
               std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(count));
  return count == 0 ||
         binaryFileReadAt(file, static_cast<std::int64_t>(offset), bytes.data(), bytes.size());
}

// A lossless strip is decoded as it is read, piece by piece, so no copy of it is held next
// to the frame; other strips are read whole. The strip lies inside the file (checked).
std::string decodeStripOfFile(std::FILE* file, const RawImageLayout& layout, CfaImage& image,
                              const DecodeWatch& watch) {
  // At most four bytes are read, which is all checkHighEfficiency inspects; a shorter strip simply
  // fails its marker test.
  std::vector<std::uint8_t> head;
  if (!readRange(file, layout.stripOffset, std::min<std::uint64_t>(layout.stripBytes, 4), head))
    return "raw strip cannot be read";
  LosslessParams lossless;
  if (checkHighEfficiency({head.data(), head.size()}, layout).empty() &&
      layout.compression == kNikonCompressed &&
      checkLossless(layout.stripBytes, layout, lossless).empty()) {
    // `offset` is captured by reference and advanced after each piece, so pieces come back to back
    // from stripOffset in the order the decoder asks for them.
    std::uint64_t offset = layout.stripOffset;
    const StripPieceReader read = [&](std::uint8_t* buffer, std::size_t length) {
      const bool ok =
          length == 0 || binaryFileReadAt(file, static_cast<std::int64_t>(offset), buffer, length);
      offset += length;
      return ok;
    };
    return decodeNikonLossless(layout.stripBytes, read, lossless, image, watch);
  }
  // Every refusal and the other formats take the path of a strip in memory.
  std::vector<std::uint8_t> strip;
  // The whole strip is held in memory here, and decodeStrip repeats the checks and returns their
  // messages.
  return readRange(file, layout.stripOffset, layout.stripBytes, strip)
             ? decodeStrip({strip.data(), strip.size()}, layout, image, watch)
             : "raw strip cannot be read";
}

// The metadata from the file's first megabyte, read further only as far as its directories
// ask and never past RawLimits::kMaxMetadataBytes: a structure beyond that counts as
// outside the file.
std::string parseMetadata(std::FILE* file, std::uint64_t fileSize, NefFrame& frame,
                          RawImageLayout& layout, ExifCopy exif) {
  // Each pass re-reads from byte 0 and parses again. When the parser reached past the window, the
  // next window is the larger of its wanted end and double the window, capped at L = min(fileSize,
  // kMaxMetadataBytes). For example, a 1 MB window with wantedEnd at 1.2 MB grows to min(L, 2 MB).
  // The window strictly grows up to L, so the loop ends, returning the last pass's error.
  std::vector<std::uint8_t> bytes;
  std::uint64_t window = std::min(fileSize, RawLimits::kMetadataPrefix);
  for (;;) {
    if (!readRange(file, 0, window, bytes)) return "cannot be read";
    ParseReach reach;
    std::string error =
        parseNefStructure({bytes.data(), bytes.size()}, frame, layout, &reach, exif);
    const std::uint64_t limit = std::min(fileSize, RawLimits::kMaxMetadataBytes);
    const std::uint64_t next = std::min(limit, std::max(reach.wantedEnd, 2 * window));
    if (!reach.pastEnd || next <= window) return error;
    window = next;
  }
}

FrameReadResult readFile(const std::string& utf8Path, bool decodeImage, ExifCopy exif,
                         NefFrame& frame, const DecodeWatch& watch) {
  const std::string name = displayFileName(utf8Path);
  const BinaryFile file = openBinaryFile(utf8Path);
  if (!file) return failure(name, "cannot be opened");
  const std::int64_t size = binaryFileSize(file.get());
  if (size < 0) return failure(name, "cannot be read");
  const auto fileSize = static_cast<std::uint64_t>(size);
  RawImageLayout layout;
  // The metadata parse starts the frame afresh; a sample buffer the caller passed in for
  // reuse is kept for the decode.
  std::vector<std::uint16_t> reused = std::move(frame.cfa.samples);
  std::string error = parseMetadata(file.get(), fileSize, frame, layout, exif);
  if (decodeImage) frame.cfa.samples = std::move(reused);
  // The strip is checked against the real file size, not the metadata window, since the strip
  // usually lies past it.
  if (error.empty() && decodeImage) error = checkStrip(fileSize, layout);
  if (error.empty() && decodeImage) error = decodeStripOfFile(file.get(), layout, frame.cfa, watch);
  if (!error.empty()) {
    frame.cfa.samples.clear();
    return failure(name, error);
  }
  return {true, {}};
}

}  // namespace

FrameReadResult readNefBytes(tiff::ByteView file, std::string_view fileName, NefFrame& frame,
                             bool decodeImage, const DecodeWatch& watch) {
  return readFromBytes(file, fileName, frame, decodeImage, watch);
}

// A metadata read never decodes, so it needs no watch.
FrameReadResult readNefMetadata(const std::string& utf8Path, NefFrame& frame, ExifCopy exif) {
  return readFile(utf8Path, false, exif, frame, {});
}

// A full decode always keeps the EXIF entries.
FrameReadResult readNefFrame(const std::string& utf8Path, NefFrame& frame,
                             const DecodeWatch& watch) {
  return readFile(utf8Path, true, ExifCopy::Keep, frame, watch);
}

}  // namespace zelvatrin::openengine
