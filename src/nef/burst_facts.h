#pragma once
// What a frame says about the burst it belongs to: the camera's burst record (maker-note
// 0x0056) and the capture settings that tell frames of one burst from their neighbours
// when the record is missing. Read with the same bounded reader as the pre-flight check,
// decoded by the NEF metadata layer.

#include <cstdint>
#include <string>
#include <string_view>

#include "nef/frame_inspection.h"
#include "nef_metadata/maker_note_records.h"

namespace zelvatrin {

/// One frame's classification, burst record and capture settings.
struct BurstFrameFacts {
  NefFrameInfo frame;
  nef_metadata::BurstRecord burst;  // `present` is false when the frame has none
  /// Exposure time, aperture, ISO and focal length as one comparable text; "" when absent.
  std::string captureSettings;
  /// Bytes the reader took from the file for all of this.
  std::uint64_t bytesRead = 0;
};

/// Inspects the file at a UTF-8 path; an unreadable file gives status Unreadable and no record.
BurstFrameFacts inspectBurstFrame(const std::string& utf8Path);

/// The same over bytes held in memory.
BurstFrameFacts inspectBurstBytes(std::string_view bytes);

}  // namespace zelvatrin
