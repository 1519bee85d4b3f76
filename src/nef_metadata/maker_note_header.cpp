/*
 * Classifies a maker note's first bytes. A note that is too short or carries another signature
 * stays NotNikon. The signature without a header that tiff::parseTiffHeader accepts at
 * kEmbeddedTiffOffset is Damaged. Otherwise the note is Nikon, with the embedded byte order and
 * first directory offset.
 */
#include "nef_metadata/maker_note_header.h"

#include <cstring>

#include "tiff/tiff_reader.h"

namespace zelvatrin::nef_metadata {

MakerNoteHeader recogniseMakerNote(tiff::ByteView note) {
  MakerNoteHeader header;
  if (note.size() < kMakerNoteHeaderBytes || std::memcmp(note.data(), "Nikon\0", 6) != 0) {
    return header;
  }
  header.kind = MakerNoteKind::Damaged;
  const auto embedded = tiff::parseTiffHeader(note.data() + kEmbeddedTiffOffset);
  if (!embedded) return header;
  header.kind = MakerNoteKind::Nikon;
  header.order = embedded->order;
  header.firstIfd = embedded->firstIfd;
  return header;
}

}  // namespace zelvatrin::nef_metadata
