#pragma once
// Walks a NEF's directories: IFD0, the SubIFDs to the primary raw image, the EXIF IFD and
// the Nikon maker note. Fills the frame's metadata and says where the raw strip lies.

#include <cstdint>
#include <string>

#include "openengine/raw/byte_view.h"
#include "openengine/raw/maker_note.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Limits on the raw image, each with its reason.
struct RawLimits {
  // The largest Z sensor is 8256 × 5504; merged 2× frames stay below this too.
  static constexpr std::uint32_t kMaxSide = 32768;
  // 2^28 samples (512 MB decoded) is far above any body and keeps damage from allocating.
  static constexpr std::uint64_t kMaxSamples = 1ull << 28;
};

/// Where the primary raw image lies and how it is coded.
struct RawImageLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t compression = 0;     // TIFF tag 259
  bool stripsContiguous = false;     // the strips (if several) follow each other
  std::uint64_t stripOffset = 0;
  std::uint64_t stripBytes = 0;
  MakerNoteFields makerNote;
};

/// Parses the NEF in `file` into `frame` (metadata only; cfa gets its size but no samples)
/// and `layout`; "" on success, else the reason naming the structure and offset.
/// `reachedPastEnd` (optional) tells whether any structure ran past the end of `file`.
std::string parseNefStructure(ByteView file, NefFrame& frame, RawImageLayout& layout,
                              bool* reachedPastEnd = nullptr);

}  // namespace zelvatrin::openengine
