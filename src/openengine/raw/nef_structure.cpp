/*
 * Parses the TIFF structure of a NEF into NefFrame's metadata and a RawImageLayout that the frame
 * reader decodes from. parseNefStructure resets both outputs. parseDirectories then reads IFD0's
 * text fields and orientation, finds the full-size CFA directory among the SubIFDs or in IFD0, and
 * reads and checks the raw layout. Next it checks and optionally copies the EXIF entries, parses
 * the maker note and applies it to the frame. Through ParseReach it reports whether the reader
 * wanted bytes past the buffer, which the disk reader uses to widen its window.
 */
#include "openengine/raw/nef_structure.h"

#include <vector>

#include "nef_metadata/maker_note_reader.h"
#include "nef_metadata/nef_limits.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_tags.h"

namespace zelvatrin::openengine {
namespace {

using nef_metadata::NefLimits;
using nef_metadata::parseMakerNote;
using tiff::kExifIfd;
using tiff::kInteropIfd;
using tiff::kMakerNote;
using tiff::kNewSubfileType;
using tiff::kPhotometric;
using tiff::kPhotometricCfa;
using tiff::kSubIfds;

// Reads the entry's first element; an absent or invalid entry yields `fallback`.
std::uint32_t tagValue(const tiff::TiffIfd& ifd, std::uint16_t tag, tiff::ByteOrder order,
                       std::uint32_t fallback = 0) {
  const tiff::TiffEntry* entry = ifd.find(tag);
  return entry != nullptr && entry->valid ? tiff::entryUnsigned(*entry, order) : fallback;
}

// An absent NewSubfileType counts as 0 through tagValue's fallback.
bool isPrimaryRaw(const tiff::TiffIfd& ifd, tiff::ByteOrder order) {
  return tagValue(ifd, kNewSubfileType, order) == 0 &&
         tagValue(ifd, kPhotometric, order) == kPhotometricCfa;
}

// The SubIFD that holds the full-size CFA image; IFD0 itself on bodies that store it there.
// A SubIFD that cannot be read is passed over: previews do not matter here.
bool findRawIfd(tiff::TiffReader& reader, const tiff::TiffIfd& ifd0, tiff::TiffIfd& raw) {
  // SubIFDs are tried before IFD0, at most kMaxSubIfds of them whatever the count says. `raw` is
  // overwritten by each attempt, so its contents mean nothing when this returns false.
  const tiff::TiffEntry* subs = ifd0.find(kSubIfds);
  const std::uint32_t count = subs != nullptr && subs->valid ? subs->count : 0;
  for (std::uint32_t i = 0; i < count && i < NefLimits::kMaxSubIfds; ++i) {
    const std::uint32_t offset = tiff::entryUnsigned(*subs, reader.order(), i);
    std::string ignored;
    if (reader.readIfd(offset, raw, ignored) && isPrimaryRaw(raw, reader.order())) return true;
  }
  if (isPrimaryRaw(ifd0, reader.order())) {
    raw = ifd0;
    return true;
  }
  return false;
}

std::string checkRawSize(const RawImageLayout& layout) {
  if (layout.width == 0 || layout.height == 0) return "raw image without width or height";
  if (!tiff::RawImageLimits::fits(layout.width, layout.height)) {
    return "raw image size " + std::to_string(layout.width) + " x " +
           std::to_string(layout.height) + " is beyond any camera";
  }
  return {};
}

// Joins the strips into one byte range when each starts where the previous one ends.
void readStrips(const tiff::TiffIfd& raw, tiff::ByteOrder order, RawImageLayout& layout) {
  // 0x0111 and 0x0117 are StripOffsets and StripByteCounts. On a missing or mismatched pair
  // stripsContiguous stays false, and checkStrip refuses the frame.
  const tiff::TiffEntry* offsets = raw.find(0x0111);
  const tiff::TiffEntry* counts = raw.find(0x0117);
  if (offsets == nullptr || counts == nullptr || !offsets->valid || !counts->valid ||
      offsets->count == 0 || offsets->count != counts->count) {
    return;
  }
  layout.stripOffset = tiff::entryUnsigned(*offsets, order, 0);
  layout.stripsContiguous = true;
  // Offsets {1000, 1500} with counts {500, 700} run end 1000→1500 (matching the second
  // offset)→2200, giving 1200 bytes; a second offset of 1600 would clear stripsContiguous. Summing
  // in 64 bits keeps 32-bit counts from wrapping.
  std::uint64_t end = layout.stripOffset;
  for (std::uint32_t i = 0; i < offsets->count; ++i) {
    if (tiff::entryUnsigned(*offsets, order, i) != end) layout.stripsContiguous = false;
    end += tiff::entryUnsigned(*counts, order, i);
  }
  layout.stripBytes = end - layout.stripOffset;
}

std::string readRawLayout(const tiff::TiffIfd& raw, tiff::ByteOrder order, RawImageLayout& layout) {
  // Missing width or height reads as 0, which checkRawSize refuses; bits per sample and
  // compression default to 1.
  layout.width = tagValue(raw, 0x0100, order);
  layout.height = tagValue(raw, 0x0101, order);
  layout.bitsPerSample = tagValue(raw, 0x0102, order, 1);
  layout.compression = tagValue(raw, 0x0103, order, 1);
  readStrips(raw, order, layout);
  return checkRawSize(layout);
}

// The size check and the copy share this predicate, so the counted entries are exactly those
// copied; type 13 and the interoperability pointer are offsets, and invalid entries are skipped.
bool carried(const tiff::TiffEntry& entry) {
  return entry.valid && entry.tag != kInteropIfd && entry.type != 13;
}

// Every entry carried counts with its whole value, also where values share bytes: each
// one is copied on its own, into the frame and into the DNG.
std::string checkExifSize(const tiff::TiffIfd& exif) {
  std::uint32_t entries = 0;
  std::uint64_t bytes = 0;
  for (const tiff::TiffEntry& entry : exif.entries) {
    if (!carried(entry)) continue;
    ++entries;
    bytes += entry.value.size();
  }
  const std::string where = "EXIF directory at byte " + std::to_string(exif.offset) + ": ";
  // The entry count is tested first, so a directory over both limits reports its count.
  if (entries > RawLimits::kMaxExifEntries) {
    return where + std::to_string(entries) + " entries, more than a camera writes (" +
           std::to_string(RawLimits::kMaxExifEntries) + ")";
  }
  if (bytes > RawLimits::kMaxExifBytes) {
    return where + "values of " + std::to_string(bytes) + " bytes, more than a camera writes (" +
           std::to_string(RawLimits::kMaxExifBytes) + ")";
  }
  return {};
}

// Pointer entries are dropped: their offsets mean nothing once the entries move.
void copyExifEntries(const tiff::TiffIfd& exif, tiff::ByteOrder order,
                     std::vector<CopiedEntry>& out) {
  // Each element's bytes are reversed for big-endian input, e.g. SHORT bytes 01 02 become 02 01;
  // one-byte types are copied as stored.
  out.clear();
  for (const tiff::TiffEntry& entry : exif.entries) {
    if (!carried(entry)) continue;
    const std::uint32_t size = tiff::typeSize(entry.type);
    // RATIONAL types are pairs of 32-bit numbers; DOUBLE is one 64-bit number.
    const std::uint32_t element = (entry.type == 5 || entry.type == 10) ? 4 : size;
    CopiedEntry copy{entry.tag, entry.type, entry.count, {}};
    copy.value.resize(entry.value.size());
    for (std::size_t at = 0; at < copy.value.size(); at += element) {
      for (std::uint32_t b = 0; b < element; ++b) {
        const std::uint32_t from = order == tiff::ByteOrder::Little ? b : element - 1 - b;
        copy.value[at + b] = entry.value[at + from];
      }
    }
    out.push_back(std::move(copy));
  }
}

std::string readExif(tiff::TiffReader& reader, const tiff::TiffIfd& ifd0, NefFrame& frame,
                     RawImageLayout& layout, ExifCopy copy) {
  const tiff::TiffEntry* pointer = ifd0.find(kExifIfd);
  if (pointer == nullptr || !pointer->valid) return {};
  tiff::TiffIfd exif;
  std::string error;
  if (!reader.readIfd(tiff::entryUnsigned(*pointer, reader.order()), exif, error)) {
    return "EXIF " + error;
  }
  // The size check comes before the copy, so a refused directory leaves exifEntries empty. The
  // maker note is parsed in CheckOnly reads too.
  error = checkExifSize(exif);
  if (!error.empty()) return error;
  if (copy == ExifCopy::Keep) copyExifEntries(exif, reader.order(), frame.exifEntries);
  const tiff::TiffEntry* note = exif.find(kMakerNote);
  if (note == nullptr || !note->valid) return {};
  if (!parseMakerNote(note->value, layout.makerNote, error)) {
    // The offset is the note value's position within the reader's buffer.
    return error + " (maker note at byte " +
           std::to_string(note->value.data() - reader.data().data()) + ")";
  }
  return {};
}

void applyMakerNote(const MakerNoteFields& note, NefFrame& frame) {
  frame.whiteBalanceRed = note.whiteBalanceRed;
  frame.whiteBalanceBlue = note.whiteBalanceBlue;
  frame.crop = note.crop;
  frame.burst = note.burst;
  // The black level is stored in 14-bit units whatever the image's depth.
  const std::uint16_t divisor = frame.bitsPerSample == 12 ? 4 : 1;
  for (std::size_t i = 0; i < 4; ++i) {
    frame.blackLevel[i] = static_cast<std::uint16_t>(note.blackLevel14[i] / divisor);
  }
}

std::string parseDirectories(tiff::TiffReader& reader, std::uint32_t first, NefFrame& frame,
                             RawImageLayout& layout, ExifCopy copy) {
  const tiff::ByteOrder order = reader.order();
  tiff::TiffIfd ifd0;
  std::string error;
  if (!reader.readIfd(first, ifd0, error)) return "IFD0 " + error;
  if (const tiff::TiffEntry* make = ifd0.find(0x010F)) frame.make = tiff::entryText(*make);
  if (const tiff::TiffEntry* model = ifd0.find(0x0110)) frame.model = tiff::entryText(*model);
  frame.orientation = static_cast<std::uint16_t>(tagValue(ifd0, 0x0112, order, 1));
  tiff::TiffIfd raw;
  if (!findRawIfd(reader, ifd0, raw)) return "no primary raw image (CFA, full size) found";
  error = readRawLayout(raw, order, layout);
  if (!error.empty()) return error;
  // Set before applyMakerNote, which scales the black level by this depth.
  frame.bitsPerSample = layout.bitsPerSample;
  frame.compression = layout.compression;
  frame.cfa.width = layout.width;
  frame.cfa.height = layout.height;
  error = readExif(reader, ifd0, frame, layout, copy);
  if (!error.empty()) return error;
  applyMakerNote(layout.makerNote, frame);
  return {};
}

}  // namespace

std::string parseNefStructure(tiff::ByteView file, NefFrame& frame, RawImageLayout& layout,
                              ParseReach* reach, ExifCopy exif) {
  // Both outputs start afresh, so a reused frame keeps nothing from an earlier read.
  frame = NefFrame{};
  layout = RawImageLayout{};
  // Set first so that an early return on a bad header still reports a reach: past the end when the
  // buffer is shorter than the 8 header bytes.
  if (reach != nullptr) *reach = {file.size() < 8, 8};
  tiff::MemorySource source(file);
  const auto header = tiff::readTiffHeader(source);
  if (!header) return "not a TIFF-based raw file";
  tiff::TiffReader reader(file, header->order, NefLimits::walk());
  const std::string error = parseDirectories(reader, header->firstIfd, frame, layout, exif);
  if (reach != nullptr) *reach = {reader.reachedPastEnd(), reader.wantedEnd()};
  return error;
}

}  // namespace zelvatrin::openengine
