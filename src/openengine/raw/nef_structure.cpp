#include "openengine/raw/nef_structure.h"

#include <vector>

#include "openengine/raw/tiff_ifd.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint16_t kNewSubfileType = 0x00FE;
constexpr std::uint16_t kPhotometric = 0x0106;
constexpr std::uint16_t kPhotometricCfa = 32803;
constexpr std::uint16_t kSubIfds = 0x014A;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kMakerNote = 0x927C;
constexpr std::uint16_t kInteropIfd = 0xA005;

std::uint32_t tagValue(const TiffIfd& ifd, std::uint16_t tag, ByteOrder order,
                       std::uint32_t fallback = 0) {
  const TiffEntry* entry = ifd.find(tag);
  return entry != nullptr && entry->valid ? entryUnsigned(*entry, order) : fallback;
}

bool isPrimaryRaw(const TiffIfd& ifd, ByteOrder order) {
  return tagValue(ifd, kNewSubfileType, order) == 0 &&
         tagValue(ifd, kPhotometric, order) == kPhotometricCfa;
}

// The SubIFD that holds the full-size CFA image; IFD0 itself on bodies that store it there.
// A SubIFD that cannot be read is passed over: previews do not matter here.
bool findRawIfd(TiffReader& reader, const TiffIfd& ifd0, TiffIfd& raw) {
  const TiffEntry* subs = ifd0.find(kSubIfds);
  const std::uint32_t count = subs != nullptr && subs->valid ? subs->count : 0;
  for (std::uint32_t i = 0; i < count && i < TiffLimits::kMaxSubIfds; ++i) {
    const std::uint32_t offset = entryUnsigned(*subs, reader.order(), i);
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
  if (layout.width > RawLimits::kMaxSide || layout.height > RawLimits::kMaxSide ||
      std::uint64_t{layout.width} * layout.height > RawLimits::kMaxSamples) {
    return "raw image size " + std::to_string(layout.width) + " x " +
           std::to_string(layout.height) + " is beyond any camera";
  }
  return {};
}

// Joins the strips into one byte range when each starts where the previous one ends.
void readStrips(const TiffIfd& raw, ByteOrder order, RawImageLayout& layout) {
  const TiffEntry* offsets = raw.find(0x0111);
  const TiffEntry* counts = raw.find(0x0117);
  if (offsets == nullptr || counts == nullptr || !offsets->valid || !counts->valid ||
      offsets->count == 0 || offsets->count != counts->count) {
    return;
  }
  layout.stripOffset = entryUnsigned(*offsets, order, 0);
  layout.stripsContiguous = true;
  std::uint64_t end = layout.stripOffset;
  for (std::uint32_t i = 0; i < offsets->count; ++i) {
    if (entryUnsigned(*offsets, order, i) != end) layout.stripsContiguous = false;
    end += entryUnsigned(*counts, order, i);
  }
  layout.stripBytes = end - layout.stripOffset;
}

std::string readRawLayout(const TiffIfd& raw, ByteOrder order, RawImageLayout& layout) {
  layout.width = tagValue(raw, 0x0100, order);
  layout.height = tagValue(raw, 0x0101, order);
  layout.bitsPerSample = tagValue(raw, 0x0102, order, 1);
  layout.compression = tagValue(raw, 0x0103, order, 1);
  readStrips(raw, order, layout);
  return checkRawSize(layout);
}

bool carried(const TiffEntry& entry) {
  return entry.valid && entry.tag != kInteropIfd && entry.type != 13;
}

// Every entry carried counts with its whole value, also where values share bytes: each
// one is copied on its own, into the frame and into the DNG.
std::string checkExifSize(const TiffIfd& exif) {
  std::uint32_t entries = 0;
  std::uint64_t bytes = 0;
  for (const TiffEntry& entry : exif.entries) {
    if (!carried(entry)) continue;
    ++entries;
    bytes += entry.value.size();
  }
  const std::string where = "EXIF directory at byte " + std::to_string(exif.offset) + ": ";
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
void copyExifEntries(const TiffIfd& exif, ByteOrder order, std::vector<CopiedEntry>& out) {
  out.clear();
  for (const TiffEntry& entry : exif.entries) {
    if (!carried(entry)) continue;
    const std::uint32_t size = tiffTypeSize(entry.type);
    // RATIONAL types are pairs of 32-bit numbers; DOUBLE is one 64-bit number.
    const std::uint32_t element = (entry.type == 5 || entry.type == 10) ? 4 : size;
    CopiedEntry copy{entry.tag, entry.type, entry.count, {}};
    copy.value.resize(entry.value.size());
    for (std::size_t at = 0; at < copy.value.size(); at += element) {
      for (std::uint32_t b = 0; b < element; ++b) {
        const std::uint32_t from = order == ByteOrder::Little ? b : element - 1 - b;
        copy.value[at + b] = entry.value[at + from];
      }
    }
    out.push_back(std::move(copy));
  }
}

std::string readExif(TiffReader& reader, const TiffIfd& ifd0, NefFrame& frame,
                     RawImageLayout& layout, ExifCopy copy) {
  const TiffEntry* pointer = ifd0.find(kExifIfd);
  if (pointer == nullptr || !pointer->valid) return {};
  TiffIfd exif;
  std::string error;
  if (!reader.readIfd(entryUnsigned(*pointer, reader.order()), exif, error)) {
    return "EXIF " + error;
  }
  error = checkExifSize(exif);
  if (!error.empty()) return error;
  if (copy == ExifCopy::Keep) copyExifEntries(exif, reader.order(), frame.exifEntries);
  const TiffEntry* note = exif.find(kMakerNote);
  if (note == nullptr || !note->valid) return {};
  if (!parseMakerNote(note->value, layout.makerNote, error)) {
    return error + " (maker note at byte " + std::to_string(note->value.data() - reader.data().data()) + ")";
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

std::string parseDirectories(TiffReader& reader, std::uint32_t first, NefFrame& frame,
                             RawImageLayout& layout, ExifCopy copy) {
  const ByteOrder order = reader.order();
  TiffIfd ifd0;
  std::string error;
  if (!reader.readIfd(first, ifd0, error)) return "IFD0 " + error;
  if (const TiffEntry* make = ifd0.find(0x010F)) frame.make = entryText(*make);
  if (const TiffEntry* model = ifd0.find(0x0110)) frame.model = entryText(*model);
  frame.orientation = static_cast<std::uint16_t>(tagValue(ifd0, 0x0112, order, 1));
  TiffIfd raw;
  if (!findRawIfd(reader, ifd0, raw)) return "no primary raw image (CFA, full size) found";
  error = readRawLayout(raw, order, layout);
  if (!error.empty()) return error;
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

std::string parseNefStructure(ByteView file, NefFrame& frame, RawImageLayout& layout,
                              ParseReach* reach, ExifCopy exif) {
  frame = NefFrame{};
  layout = RawImageLayout{};
  ByteOrder order = ByteOrder::Little;
  std::uint32_t first = 0;
  if (reach != nullptr) *reach = {file.size() < 8, 8};
  if (!readTiffHeader(file, order, first)) return "not a TIFF-based raw file";
  TiffReader reader(file, order);
  const std::string error = parseDirectories(reader, first, frame, layout, exif);
  if (reach != nullptr) *reach = {reader.reachedPastEnd(), reader.wantedEnd()};
  return error;
}

}  // namespace zelvatrin::openengine
