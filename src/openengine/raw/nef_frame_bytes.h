#pragma once
// The frame reader over bytes already in memory: what readNefMetadata and readNefFrame run
// on after loading the file, and what the fuzzer and tests call directly.

#include <string_view>

#include "tiff/byte_view.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Reads the frame held in `file`; decodes the raw image too when `decodeImage` is set.
/// Errors are one line starting with `fileName`.
FrameReadResult readNefBytes(tiff::ByteView file, std::string_view fileName, NefFrame& frame,
                             bool decodeImage, const DecodeWatch& watch = {});

}  // namespace zelvatrin::openengine
