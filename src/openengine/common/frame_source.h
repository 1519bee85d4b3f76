#pragma once
// Where the engine gets its frames: NEF files in production, synthetic frames in tests.

#include <string>

#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Reads frames by path; readFrame may be called from several threads at once.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  /// The frame's metadata, without image data; its EXIF entries may be left out (the
  /// engine takes those of the decoded frames).
  virtual FrameReadResult readMetadata(const std::string& utf8Path, NefFrame& frame) const = 0;
  /// The frame's metadata and decoded raw image; `watch` counts rows and can stop it.
  virtual FrameReadResult readFrame(const std::string& utf8Path, NefFrame& frame,
                                    const DecodeWatch& watch) const = 0;
};

/// The source that reads NEF files from disk.
const FrameSource& nefFrameSource();

}  // namespace zelvatrin::openengine
