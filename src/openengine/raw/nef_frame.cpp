#include "openengine/raw/nef_frame.h"

#include <fstream>
#include <vector>

#include "openengine/raw/lossless_decoder.h"
#include "openengine/raw/nef_frame_bytes.h"
#include "openengine/raw/nef_structure.h"
#include "openengine/raw/packed_decoder.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kNikonCompressed = 34713;
constexpr std::uint32_t kUncompressed = 1;
constexpr std::uint8_t kLosslessVersion = 0x46;

std::string checkHighEfficiency(ByteView strip, const RawImageLayout& layout) {
  const int kind = layout.makerNote.nefCompression;
  if (kind == 13 || kind == 14) {
    return std::string("high-efficiency raw") + (kind == 14 ? "*" : "") +
           " (NEF compression " + std::to_string(kind) +
           ") cannot be decoded; only lossless compressed raw can be merged";
  }
  // JPEG XS start-of-codestream and capabilities markers open every HE strip.
  if (strip.size() >= 4 && strip[0] == 0xFF && strip[1] == 0x10 && strip[2] == 0xFF &&
      strip[3] == 0x50) {
    return "high-efficiency raw (JPEG XS strip) cannot be decoded; only lossless compressed "
           "raw can be merged";
  }
  return {};
}

std::string hexByte(std::uint8_t value) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string checkStrip(ByteView file, const RawImageLayout& layout) {
  if (!layout.stripsContiguous) return "raw strips missing or not contiguous";
  if (layout.stripBytes == 0) {
    return "raw strip is empty (0 bytes at byte " + std::to_string(layout.stripOffset) + ")";
  }
  if (!file.contains(layout.stripOffset, layout.stripBytes)) {
    return "raw strip (" + std::to_string(layout.stripBytes) + " bytes at byte " +
           std::to_string(layout.stripOffset) + ") is not inside the file (" +
           std::to_string(file.size()) + " bytes)";
  }
  return {};
}

std::string decodeCompressed(ByteView strip, const RawImageLayout& layout, CfaImage& image,
                             const DecodeWatch& watch) {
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
  const LosslessParams lossless{layout.width, layout.height, layout.bitsPerSample,
                                params.predictors};
  if (strip.size() < minimumLosslessBytes(lossless)) {
    return "compressed raw strip of " + std::to_string(strip.size()) +
           " bytes is too short for the image size (truncated)";
  }
  return decodeNikonLossless(strip, lossless, image, watch);
}

std::string decodeRaw(ByteView file, const RawImageLayout& layout, CfaImage& image,
                      const DecodeWatch& watch) {
  std::string error = checkStrip(file, layout);
  if (!error.empty()) return error;
  const ByteView strip = file.sub(layout.stripOffset, layout.stripBytes);
  error = checkHighEfficiency(strip, layout);
  if (!error.empty()) return error;
  if (layout.compression == kNikonCompressed) {
    return decodeCompressed(strip, layout, image, watch);
  }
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

// IFDs, EXIF and maker note of Z files lie in their first ~250 KB, ahead of previews and
// the raw strip; metadata is read from this much and the whole file only when needed.
constexpr std::uint64_t kMetadataPrefix = 1u << 20;

bool readBytes(std::ifstream& in, std::uint64_t count, std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(count));
  in.seekg(0, std::ios::beg);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()),
                                   static_cast<std::streamsize>(count)));
}

FrameReadResult readFromBytes(ByteView file, std::string_view fileName, NefFrame& frame,
                              bool decodeImage, bool* reachedPastEnd, const DecodeWatch& watch) {
  RawImageLayout layout;
  std::string error = parseNefStructure(file, frame, layout, reachedPastEnd);
  if (error.empty() && decodeImage) error = decodeRaw(file, layout, frame.cfa, watch);
  if (!error.empty()) {
    frame.cfa.samples.clear();  // a half-decoded image must not pass for a frame
    return failure(fileName, error);
  }
  return {true, {}};
}

FrameReadResult readFile(const std::string& utf8Path, bool decodeImage, NefFrame& frame,
                         const DecodeWatch& watch) {
  const std::string name = displayFileName(utf8Path);
  std::ifstream in(pathFromUtf8(utf8Path), std::ios::binary);
  if (!in) return failure(name, "cannot be opened");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return failure(name, "cannot be read");
  const auto size = static_cast<std::uint64_t>(end);
  std::vector<std::uint8_t> bytes;
  if (!decodeImage && size > kMetadataPrefix) {
    if (!readBytes(in, kMetadataPrefix, bytes)) return failure(name, "cannot be read");
    bool reachedPastEnd = false;
    const FrameReadResult result =
        readFromBytes({bytes.data(), bytes.size()}, name, frame, false, &reachedPastEnd, watch);
    if (!reachedPastEnd) return result;
  }
  if (!readBytes(in, size, bytes)) return failure(name, "cannot be read");
  return readFromBytes({bytes.data(), bytes.size()}, name, frame, decodeImage, nullptr, watch);
}

}  // namespace

FrameReadResult readNefBytes(ByteView file, std::string_view fileName, NefFrame& frame,
                             bool decodeImage, const DecodeWatch& watch) {
  return readFromBytes(file, fileName, frame, decodeImage, nullptr, watch);
}

FrameReadResult readNefMetadata(const std::string& utf8Path, NefFrame& frame) {
  return readFile(utf8Path, false, frame, {});
}

FrameReadResult readNefFrame(const std::string& utf8Path, NefFrame& frame,
                             const DecodeWatch& watch) {
  return readFile(utf8Path, true, frame, watch);
}

}  // namespace zelvatrin::openengine
