#pragma once
// Walks a NEF's directories: IFD0, the SubIFDs to the primary raw image, the EXIF IFD and
// the Nikon maker note. Fills the frame's metadata and says where the raw strip lies.

#include <cstdint>
#include <string>

#include "tiff/byte_view.h"
#include "tiff/raw_image_limits.h"
#include "nef_metadata/maker_note_records.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

using nef_metadata::MakerNoteFields;
using nef_metadata::NikonDecoderParams;

/// Limits on the raw image, each with its reason.
struct RawLimits {
  // The image's size limits are tiff::RawImageLimits, shared with the pre-flight check.
  // Huffman codes of at most 16 bits plus at most 16 difference bits stay under 4 bytes a
  // sample; a strip claiming more is damage and must not make the reader allocate for it.
  static constexpr std::uint64_t kMaxStripBytesPerSample = 4;
  static constexpr std::uint64_t kStripSlackBytes = 1u << 16;
  // IFDs, EXIF and maker note of Z files lie in their first ~250 KB; a file is read this
  // far at first and at most this far for its metadata, never whole.
  static constexpr std::uint64_t kMetadataPrefix = 1u << 20;
  static constexpr std::uint64_t kMaxMetadataBytes = 16u << 20;
  // A Z body's EXIF IFD holds ~60 entries whose values (maker note included) take ~100 KB.
  // Each frame carries these values and the DNG copies them: entries that all point at one
  // big value would otherwise multiply it, so copies are counted, shared bytes or not.
  static constexpr std::uint32_t kMaxExifEntries = 256;
  static constexpr std::uint64_t kMaxExifBytes = 1u << 20;
};

/// Where the primary raw image lies and how it is coded.
struct RawImageLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t compression = 0;  // TIFF tag 259
  bool stripsContiguous = false;  // the strips (if several) follow each other
  std::uint64_t stripOffset = 0;
  std::uint64_t stripBytes = 0;
  MakerNoteFields makerNote;
};

/// How far a parse reached: whether any structure ran past the end of the bytes it was
/// given, and the end of the furthest range it asked for.
struct ParseReach {
  bool pastEnd = false;
  std::uint64_t wantedEnd = 0;
};

/// Parses the NEF in `file` into `frame` (metadata only; cfa gets its size but no samples)
/// and `layout`; "" on success, else the reason naming the structure and offset. The EXIF
/// entries are checked against the limits always and copied into the frame with
/// ExifCopy::Keep. `reach` (optional) receives how far the parse reached.
std::string parseNefStructure(tiff::ByteView file, NefFrame& frame, RawImageLayout& layout,
                              ParseReach* reach = nullptr, ExifCopy exif = ExifCopy::Keep);

}  // namespace zelvatrin::openengine
