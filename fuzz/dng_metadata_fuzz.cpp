// The DNG writer's two inputs that come from elsewhere: a frame's maker note (cleaned of its
// raw-layout entries) and preview pixels of any size (the JPEG encoder). The first bytes pick
// the preview's size and quality; all bytes are the maker note and the pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "openengine/dng/baseline_jpeg.h"
#include "openengine/dng/maker_note_cleanup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvatrin::openengine;
  const std::vector<std::uint8_t> note(data, data + size);
  const auto cleaned = makerNoteWithoutRawLayout(note);
  // The clean-up moves entries within the note and never changes its size.
  if (cleaned && cleaned->size() != note.size()) std::abort();
  if (size < 3) return 0;
  const std::uint32_t width = 1u + data[0] % 40, height = 1u + data[1] % 40;
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = data[i % size];
  const std::string jpeg = encodeBaselineJpeg(rgb.data(), width, height, 1 + data[2] % 100);
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
      static_cast<unsigned char>(jpeg[jpeg.size() - 2]) != 0xFF ||
      static_cast<unsigned char>(jpeg[jpeg.size() - 1]) != 0xD9)
    std::abort();
  return 0;
}
