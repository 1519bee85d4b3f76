#include "openengine/common/frame_source.h"

namespace zelvatrin::openengine {
namespace {

class NefFileSource final : public FrameSource {
 public:
  FrameReadResult readMetadata(const std::string& utf8Path, NefFrame& frame) const override {
    // Only the decoded frames' EXIF reaches the DNG: the metadata pass checks it, no more.
    return readNefMetadata(utf8Path, frame, ExifCopy::CheckOnly);
  }
  FrameReadResult readFrame(const std::string& utf8Path, NefFrame& frame,
                            const DecodeWatch& watch) const override {
    return readNefFrame(utf8Path, frame, watch);
  }
};

}  // namespace

const FrameSource& nefFrameSource() {
  static const NefFileSource source;
  return source;
}

}  // namespace zelvatrin::openengine
