/*
 * Supplies the default FrameSource, which reads NEF files by forwarding both calls to
 * readNefMetadata and readNefFrame. nefFrameSource hands out one function-local static instance,
 * created on first call and shared by every caller.
 */
#include "openengine/frame_source.h"

namespace zelvatrin::openengine {
namespace {

class NefFileSource final : public FrameSource {
 public:
  FrameReadResult readMetadata(const std::string& utf8Path, NefFrame& frame) const override {
    return readNefMetadata(utf8Path, frame);
  }
  FrameReadResult readFrame(const std::string& utf8Path, NefFrame& frame) const override {
    return readNefFrame(utf8Path, frame);
  }
};

}  // namespace

const FrameSource& nefFrameSource() {
  static const NefFileSource source;
  return source;
}

}  // namespace zelvatrin::openengine
