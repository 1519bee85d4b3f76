// Writes the crafted frames of the raw reader's and the engine path's seed corpus: small
// generated frames damaged the ways that once cost memory or forged report lines.
// Run: make_raw_seeds fuzz/corpus/raw
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/hostile_nef.h"
#include "tools/burst_generator/burst.h"

namespace {

using zelvatrin::testing::withSharedExifValues;

std::string frameBytes(const std::string& model, std::uint32_t bits = 14) {
  zelvatrin::burstgen::BurstOptions options;
  options.width = 32;
  options.height = 16;
  options.bitsPerSample = bits;
  options.model = model;
  const auto bytes = zelvatrin::burstgen::generateFrames(options)[0].fileBytes;
  return {bytes.begin(), bytes.end()};
}

// The strip count claims more than a 32 × 16 image can need; the generator writes the
// strip last and its count as the only LONG 0x0117 entry.
std::string oversizedStrip() {
  std::string file = frameBytes("NIKON Z 8");
  const std::string entry("\x17\x01\x04\x00\x01\x00\x00\x00", 8);
  const auto at = file.find(entry);
  if (at == std::string::npos) return file;
  const std::uint32_t claimed = 1u << 20;
  for (std::size_t b = 0; b < 4; ++b)
    file[at + 8 + b] = static_cast<char>((claimed >> (8 * b)) & 0xFF);
  return file;
}

std::vector<std::pair<std::string, std::string>> seeds() {
  const std::string plain = frameBytes("NIKON Z 8");
  return {
      {"exif_shared_within_limits", withSharedExifValues(plain, 20, 2048)},
      {"exif_shared_past_byte_limit", withSharedExifValues(plain, 200, 8192)},
      {"exif_past_entry_limit", withSharedExifValues(plain, 300, 1)},
      {"model_with_line_breaks", frameBytes(std::string("NIKON Z 8\r\nOUTPUT=/x\n\0CODE=0", 28))},
      {"twelve_bit_32x16", frameBytes("NIKON Z 8", 12)},
      {"strip_past_image_need", oversizedStrip()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_raw_seeds <folder>\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const auto& [name, bytes] : seeds()) {
    std::ofstream out(folder / (name + ".NEF"), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}
