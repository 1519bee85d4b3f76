/*
 * Reads a maker note held in memory. recogniseMakerNote classifies it: a note of another kind
 * succeeds with nothing read, and a damaged one fails. A recognised note has its first embedded
 * directory read under NefLimits::walk(), and each entry goes to decodeEngineRecord.
 */
#include "nef_metadata/maker_note_reader.h"

#include "nef_metadata/maker_note_header.h"
#include "nef_metadata/nef_limits.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::nef_metadata {

bool parseMakerNote(tiff::ByteView note, MakerNoteFields& fields, std::string& error) {
  const MakerNoteHeader header = recogniseMakerNote(note);
  if (header.kind == MakerNoteKind::NotNikon) return true;
  if (header.kind == MakerNoteKind::Damaged) {
    error = "maker note: no TIFF header after \"Nikon\"";
    return false;
  }
  // Offsets inside the note count from its embedded TIFF header.
  const tiff::ByteView embedded = note.sub(kEmbeddedTiffOffset, note.size() - kEmbeddedTiffOffset);
  tiff::TiffReader reader(embedded, header.order, NefLimits::walk());
  tiff::TiffIfd ifd;
  if (!reader.readIfd(header.firstIfd, ifd, error)) {
    error = "maker note " + error;
    return false;
  }
  // Set only after the directory reads, so a failed parse leaves nikon false.
  fields.nikon = true;
  for (const tiff::TiffEntry& entry : ifd.entries) decodeEngineRecord(entry, header.order, fields);
  return true;
}

}  // namespace zelvatrin::nef_metadata
