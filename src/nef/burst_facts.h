#pragma once
// What a frame says about the burst it belongs to: the camera's burst record (maker-note
// 0x0056) and the capture settings that tell frames of one burst from their neighbours
// when the record is missing. Read with the same bounded reader as the pre-flight check.

#include <cstdint>
#include <string>
#include <string_view>

#include "nef/frame_inspection.h"

namespace zelvatrin {

/// The fields of a "0100" burst record; `present` is false when the frame has none.
struct BurstRecordFields {
  bool present = false;
  bool burstFlag = false;         // byte 4 non-zero: the burst fields are meaningful
  std::uint32_t slot = 0;         // card slot, counted from 1
  std::uint32_t folder = 0;       // the card folder number, e.g. 100
  std::uint32_t firstNumber = 0;  // file number of the burst's first frame
  std::uint32_t imageType = 0;    // 2 for NEF
  std::uint32_t shotNumber = 0;   // 1-based position of this frame in the burst
  bool pixelShift = false;        // bytes 12-15 equal 1
  std::uint32_t start = 0;        // bytes 4-7 whole: what tells one burst from another
};

/// One frame's classification, burst record and capture settings.
struct BurstFrameFacts {
  NefFrameInfo frame;
  BurstRecordFields burst;
  /// Exposure time, aperture, ISO and focal length as one comparable text; "" when absent.
  std::string captureSettings;
  /// Bytes the reader took from the file for all of this.
  std::uint64_t bytesRead = 0;
};

/// Decodes the 16 bytes of a burst record in the maker note's byte order.
BurstRecordFields decodeBurstRecord(const std::uint8_t* record, bool littleEndian);

/// Inspects the file at a UTF-8 path; an unreadable file gives status Unreadable and no record.
BurstFrameFacts inspectBurstFrame(const std::string& utf8Path);

/// The same over bytes held in memory.
BurstFrameFacts inspectBurstBytes(std::string_view bytes);

}  // namespace zelvatrin
