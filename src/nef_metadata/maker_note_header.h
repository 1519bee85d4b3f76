#pragma once
// The one place a Nikon maker note is recognised: "Nikon\0", two version bytes, two zero
// bytes, then an embedded TIFF header whose offsets count from that header.

#include <cstdint>

#include "tiff/byte_view.h"

namespace zelvatrin::nef_metadata {

/// Bytes of the header: the signature block and the embedded 8-byte TIFF header.
inline constexpr std::uint32_t kMakerNoteHeaderBytes = 18;
/// Where the embedded TIFF header starts, counted from the start of the note.
inline constexpr std::uint32_t kEmbeddedTiffOffset = 10;

/// NotNikon: another maker's note or too short to tell; Damaged: Nikon's signature without
/// a readable TIFF header after it.
enum class MakerNoteKind { NotNikon, Damaged, Nikon };

/// What the first bytes of a maker note say; `order` and `firstIfd` only for Nikon.
struct MakerNoteHeader {
  MakerNoteKind kind = MakerNoteKind::NotNikon;
  tiff::ByteOrder order = tiff::ByteOrder::Little;
  std::uint32_t firstIfd = 0;  // from the embedded header, not from the note's start
};

/// Recognises the note starting at `note`; fewer than kMakerNoteHeaderBytes is NotNikon.
MakerNoteHeader recogniseMakerNote(tiff::ByteView note);

}  // namespace zelvatrin::nef_metadata
