#include "nef/frame_inspection.h"

#include <optional>
#include <vector>

#include "nef/pixel_shift_mark.h"
#include "tiff/tiff_tags.h"
#include "platform/one_line_text.h"

namespace zelvatrin {
namespace {

constexpr std::uint32_t kMaxSubIfds = 16;

// The image tags of one directory, with the defaults that keep an absent tag harmless:
// NewSubfileType -1 so that a directory without it is never the primary image.
struct ImageTags {
  std::int64_t newSubfileType = -1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t compression = 0;
  std::uint32_t photometric = 0;
  std::uint32_t samplesPerPixel = 0;
};

struct Ifd0Values {
  ImageTags image;
  std::vector<std::uint32_t> subIfds;
  std::uint32_t exifOffset = 0;
};

// An entry that yields nothing keeps the value so far, so the last readable one wins.
void collectInteger(TiffSource& source, const tiff::IfdEntry& entry, std::uint32_t& target) {
  if (const auto value = readEntryInteger(source, 0, source.littleEndian, entry)) target = *value;
}

void collectImageTag(TiffSource& source, const tiff::IfdEntry& entry, ImageTags& tags) {
  switch (entry.tag) {
    case tiff::kNewSubfileType:
      if (const auto value = readEntryInteger(source, 0, source.littleEndian, entry)) {
        tags.newSubfileType = *value;
      }
      break;
    case tiff::kImageWidth: collectInteger(source, entry, tags.width); break;
    case tiff::kImageLength: collectInteger(source, entry, tags.height); break;
    case tiff::kBitsPerSample: collectInteger(source, entry, tags.bitsPerSample); break;
    case tiff::kCompression: collectInteger(source, entry, tags.compression); break;
    case tiff::kPhotometric: collectInteger(source, entry, tags.photometric); break;
    case tiff::kSamplesPerPixel: collectInteger(source, entry, tags.samplesPerPixel); break;
    default: break;
  }
}

// SubIFDs is trusted only as LONG/IFD with 1 to 16 offsets; anything else adds nothing.
void appendSubIfds(TiffSource& source, const tiff::IfdEntry& entry,
                   std::vector<std::uint32_t>& list) {
  if (entry.type != tiff::kTypeLong && entry.type != tiff::kTypeIfd) return;
  if (entry.count < 1 || entry.count > kMaxSubIfds) return;
  if (entry.count == 1) {
    list.push_back(u32In(entry.value.data(), source.littleEndian));
    return;
  }
  std::uint8_t bytes[kMaxSubIfds * 4];
  const std::uint64_t offset = u32In(entry.value.data(), source.littleEndian);
  if (!readBounded(source, offset, entry.count * 4, bytes)) return;
  for (std::uint32_t i = 0; i < entry.count; ++i) {
    list.push_back(u32In(bytes + i * 4, source.littleEndian));
  }
}

Ifd0Values collectIfd0(TiffSource& source, const std::vector<tiff::IfdEntry>& entries,
                       NefFrameInfo& info) {
  Ifd0Values values;
  for (const auto& entry : entries) {
    if (entry.tag == tiff::kModel) {
      // The model goes into one-line fields (SUMMARY, console lines): no line breaks.
      info.model = oneLineText(readEntryAscii(source, 0, source.littleEndian, entry));
    } else if (entry.tag == tiff::kSubIfds) {
      appendSubIfds(source, entry, values.subIfds);
    } else if (entry.tag == tiff::kExifIfd) {
      collectInteger(source, entry, values.exifOffset);
    } else {
      collectImageTag(source, entry, values.image);
    }
  }
  return values;
}

void copyImageSize(const ImageTags& tags, NefFrameInfo& info) {
  info.width = tags.width;
  info.height = tags.height;
  info.bitsPerSample = static_cast<std::uint16_t>(tags.bitsPerSample);
}

// A merged result keeps three samples per pixel in its raw image; reduced RGB
// previews in IFD0 meet the test as well, which is why NewSubfileType is not asked.
bool ifd0LooksMerged(const ImageTags& tags) {
  return tags.samplesPerPixel == 3 && (tags.photometric == tiff::kPhotometricRgb ||
                                       tags.compression == tiff::kCompressionNikonRaw);
}

// The first sub-IFD with NewSubfileType 0 is the primary raw image; later ones are
// never read. Returns true when that image has the layout of a merged result.
bool findPrimaryImage(TiffSource& source, const std::vector<std::uint32_t>& subIfds,
                      NefFrameInfo& info) {
  for (const std::uint32_t offset : subIfds) {
    if (offset == 0) continue;
    const auto entries = readDirectory(source, offset, source.littleEndian);
    if (!entries) continue;
    ImageTags tags;
    for (const auto& entry : *entries) collectImageTag(source, entry, tags);
    if (tags.newSubfileType != 0) continue;
    copyImageSize(tags, info);
    return tags.samplesPerPixel == 3 && tags.compression == tiff::kCompressionNikonRaw;
  }
  return false;
}

// Follows EXIF to the Nikon maker-note IFD, or says which status ends the inspection.
std::optional<FrameStatus> findMakerNoteIfd(TiffSource& source, std::uint32_t exifOffset,
                                            MakerNoteIfd& found) {
  if (exifOffset == 0) return FrameStatus::NotPixelShift;
  const auto exif = readDirectory(source, exifOffset, source.littleEndian);
  if (!exif) return FrameStatus::NotPixelShift;
  found = readMakerNoteIfd(source, *exif);
  if (found.kind == MakerNoteKind::NotNikon) return FrameStatus::NotPixelShift;
  if (found.kind == MakerNoteKind::Damaged) return FrameStatus::UnrecognisedMakerNote;
  return std::nullopt;
}

FrameStatus classify(TiffSource& source, NefFrameInfo& info) {
  const auto ifd0 = readDirectory(source, source.ifd0Offset, source.littleEndian);
  if (!ifd0) return FrameStatus::Unreadable;
  const Ifd0Values values = collectIfd0(source, *ifd0, info);
  if (ifd0LooksMerged(values.image)) {
    copyImageSize(values.image, info);
    return FrameStatus::AlreadyMerged;
  }
  if (findPrimaryImage(source, values.subIfds, info)) return FrameStatus::AlreadyMerged;
  if (info.width == 0 && values.image.newSubfileType == 0) copyImageSize(values.image, info);

  MakerNoteIfd makerNote;
  if (const auto ended = findMakerNoteIfd(source, values.exifOffset, makerNote)) return *ended;
  switch (readPixelShiftMark(source, makerNote.note, makerNote.entries, info.pixelShiftByte)) {
    case PixelShiftMark::NotPixelShift: return FrameStatus::NotPixelShift;
    case PixelShiftMark::Unrecognised: return FrameStatus::UnrecognisedMakerNote;
    case PixelShiftMark::PixelShift: break;
  }
  // An undetermined bit depth is given the benefit of the doubt; the engine decides.
  return info.bitsPerSample == 0 || info.bitsPerSample == 14 ? FrameStatus::PixelShiftOk
                                                             : FrameStatus::Not14Bit;
}

}  // namespace

NefFrameInfo inspectTiffSource(TiffSource& source) {
  NefFrameInfo info;
  info.status = classify(source, info);
  return info;
}

NefFrameInfo inspectNefFrame(const std::string& utf8Path) {
  auto source = openTiffSource(utf8Path);
  if (!source) return {};
  return inspectTiffSource(*source);
}

NefFrameInfo inspectNefBytes(std::string_view bytes) {
  auto source = openTiffMemory(bytes);
  if (!source) return {};
  return inspectTiffSource(*source);
}

}  // namespace zelvatrin
