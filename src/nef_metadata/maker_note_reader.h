#pragma once
// Reads a Nikon maker note held in memory (the bytes of EXIF tag 0x927C), as the engine's
// frame reader does: the header, the note's own first directory and its records.

#include <string>

#include "nef_metadata/maker_note_records.h"
#include "tiff/byte_view.h"

namespace zelvatrin::nef_metadata {

/// Parses the maker note value `note`; false with `error` naming the record and its offset
/// when the note's own directory is damaged. A note that is not in Nikon's embedded-TIFF
/// form is not an error: `fields.nikon` stays false.
bool parseMakerNote(tiff::ByteView note, MakerNoteFields& fields, std::string& error);

}  // namespace zelvatrin::nef_metadata
