#pragma once
// Classifies one input file: a usable Nikon pixel-shift frame, or why it is not one.

#include <cstdint>
#include <string>
#include <string_view>

#include "nef/metadata_reader.h"

namespace zelvatrin {

enum class FrameStatus : int {
  PixelShiftOk = 0,
  NotPixelShift = 1,
  AlreadyMerged = 2,
  Not14Bit = 3,
  Unreadable = 4,
  UnrecognisedMakerNote = 5,
};

/// What the inspection learnt about one frame; zeros mean "not found".
struct NefFrameInfo {
  FrameStatus status = FrameStatus::Unreadable;
  std::string model;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint8_t pixelShiftByte = 0;
};

/// Inspects the file at a UTF-8 path; every problem with the file becomes the status.
NefFrameInfo inspectNefFrame(const std::string& utf8Path);

/// Inspects the bytes of one file held in memory, exactly as a file with those bytes.
NefFrameInfo inspectNefBytes(std::string_view bytes);

/// Inspects an opened source (its header already checked); the caller closes it.
NefFrameInfo inspectTiffSource(TiffSource& source);

}  // namespace zelvatrin
