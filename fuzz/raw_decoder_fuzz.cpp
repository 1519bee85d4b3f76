// Reads and decodes one file's bytes as the open engine reads a frame from disk: the
// directory walk, the maker note and the lossless and packed decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "openengine/raw/nef_frame_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvatrin::openengine;
  NefFrame frame;
  const FrameReadResult result =
      readNefBytes(zelvatrin::tiff::ByteView(data, size), "fuzz.NEF", frame, true);
  // What the merge relies on, whatever the bytes were.
  if (!result.ok && result.error.rfind("fuzz.NEF: ", 0) != 0) std::abort();
  if (!result.ok) return 0;
  const CfaImage& cfa = frame.cfa;
  if (cfa.samples.size() != std::size_t{cfa.width} * cfa.height) std::abort();
  const std::uint32_t limit = 1u << frame.bitsPerSample;
  for (std::uint16_t sample : cfa.samples) {
    if (sample >= limit) std::abort();
  }
  return 0;
}
