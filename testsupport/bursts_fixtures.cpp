/*
 * Builds test inputs for burst grouping: NEF-like byte streams made by the shared TIFF fixture
 * builder with a chosen burst record, in-memory ScannedFrame facts for the grouping rules, and
 * folders of generated burst files on disk. The byte-level helpers write the record themselves,
 * while frameFacts fills the parsed burst fields directly, so grouping can be tested without any
 * file.
 */
#include "testsupport/bursts_fixtures.h"

#include <fstream>

#include "platform/text.h"
#include "testsupport/tiff_builder.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/nef_writer.h"

namespace zelvatrin::bursts::testing {
namespace {

// Little-endian, low byte first: 0x01020304 becomes bytes 04 03 02 01.
std::string u32Le(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int b = 0; b < 4; ++b)
    bytes[static_cast<std::size_t>(b)] = static_cast<char>(value >> (8 * b));
  return bytes;
}

}  // namespace

std::string burstRecordBytes(std::uint32_t firstNumber, std::uint32_t shot, bool pixelShift) {
  // Packs folder 100 from bit 19, firstNumber from bit 5 and 2 in the low bits; firstNumber 1
  // gives 52428800 + 32 + 2 = 52428834, and values of 16384 or more run into the folder bits.
  const std::uint32_t start = 100u << 19 | firstNumber << 5 | 2u;
  // Four ASCII characters and three 4-byte words make the 16 bytes; the last word is 1 only for
  // pixel shift.
  return "0100" + u32Le(start) + u32Le(shot) + u32Le(pixelShift ? 1 : 0);
}

std::string recordedFrame(std::uint32_t firstNumber, std::uint32_t shot, std::uint32_t width,
                          std::uint32_t height, const std::string& model) {
  zelvatrin::testing::NefFixture fixture =
      zelvatrin::testing::pixelShiftFrame(model, width, height);
  fixture.burstRecordBytes = burstRecordBytes(firstNumber, shot, true);
  return zelvatrin::testing::buildNef(fixture);
}

std::string unrecordedFrame(std::uint32_t width, std::uint32_t height) {
  zelvatrin::testing::NefFixture fixture =
      zelvatrin::testing::pixelShiftFrame("NIKON Z 7_2", width, height);
  // Drops the record entirely rather than zeroing it, unlike singleShotFrame.
  fixture.burstRecordBytes.reset();
  return zelvatrin::testing::buildNef(fixture);
}

std::string singleShotFrame() {
  zelvatrin::testing::NefFixture fixture = zelvatrin::testing::notPixelShiftFrame("NIKON Z 8");
  fixture.burstRecordBytes = "0100" + std::string(12, '\0');
  return zelvatrin::testing::buildNef(fixture);
}

ScannedFrame frameFacts(const std::string& name, FrameStatus status, std::uint32_t firstNumber,
                        std::uint32_t shot, std::uint32_t width, const std::string& settings) {
  ScannedFrame frame;
  frame.path = "/card/" + name;
  frame.displayName = name;
  frame.folder = "/card";
  frame.facts.frame.status = status;
  frame.facts.frame.model = "NIKON Z 8";
  frame.facts.frame.width = width;
  frame.facts.frame.height = 4032;
  frame.facts.captureSettings = settings;
  // A firstNumber of 0 leaves the burst fields at their defaults, the frame then has no record;
  // the pixel-shift flag follows the status.
  if (firstNumber != 0) {
    // Card slot 1, folder 100, a NEF.
    frame.facts.burst = {true, burstgen::burstStartField(100, firstNumber), shot,
                         status == FrameStatus::PixelShiftOk};
  }
  return frame;
}

void writeGeneratedBurst(const std::filesystem::path& folder, std::uint32_t firstNumber, int shots,
                         std::uint32_t skipShot, std::uint32_t width, std::uint32_t height) {
  burstgen::BurstOptions options;
  options.width = width;
  options.height = height;
  options.shots = shots;
  options.firstNumber = firstNumber;
  options.seed = firstNumber;
  std::filesystem::create_directories(folder);
  std::uint32_t shot = 0;
  for (const burstgen::GeneratedFrame& frame : burstgen::generateFrames(options)) {
    // The shot is counted from 1 before the test, so skipShot 0 never matches and every frame is
    // written.
    if (++shot == skipShot) continue;
    std::ofstream out(folder / pathFromUtf8(frame.fileName), std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.fileBytes.data()),
              static_cast<std::streamsize>(frame.fileBytes.size()));
  }
}

}  // namespace zelvatrin::bursts::testing
