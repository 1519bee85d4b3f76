#include "nef/pixel_shift_mark.h"

#include "tiff/tiff_tags.h"

namespace zelvatrin {

// Real Nikon ZR frames carry 0 in byte 4 of the 0x005E record, because that byte holds the
// diffraction-compensation setting there, while the camera marks the frame as part of a
// pixel-shift burst in its burst record 0x0056. A frame counts as pixel shift when either
// record says so; a missing, short or unreadable burst record says nothing.
PixelShiftMark readPixelShiftMark(TiffSource& source, const NikonMakerNote& note,
                                  const std::vector<tiff::IfdEntry>& entries,
                                  std::uint8_t& pixelShiftByte) {
  const auto notUnlessBurst = [&] {
    return readBurstRecord(source, note, entries).pixelShift ? PixelShiftMark::PixelShift
                                                             : PixelShiftMark::NotPixelShift;
  };
  const tiff::IfdEntry* entry = tiff::findEntry(entries, tiff::kNikonPixelShiftRecord);
  if (entry == nullptr) return notUnlessBurst();
  std::uint8_t bytes[nef_metadata::kPixelShiftRecordBytes];
  switch (readMakerNoteRecord(source, note, *entry, sizeof bytes, bytes)) {
    case RecordRead::Short: return PixelShiftMark::NotPixelShift;
    case RecordRead::Unreadable: return PixelShiftMark::Unrecognised;
    case RecordRead::Read: break;
  }
  const nef_metadata::PixelShiftRecord record =
      nef_metadata::decodePixelShiftRecord(tiff::ByteView(bytes, sizeof bytes));
  if (!record.knownVersion) {
    // A version we do not know that still claims pixel shift cannot be trusted either way.
    return record.modeByte != 0 ? PixelShiftMark::Unrecognised : notUnlessBurst();
  }
  pixelShiftByte = record.modeByte;
  return pixelShiftByte != 0 ? PixelShiftMark::PixelShift : notUnlessBurst();
}

}  // namespace zelvatrin
