#include "testsupport/shot_numbers.h"

#include "nef/burst_facts.h"

namespace zelvatrin::testing {
namespace {

std::string u32Bytes(std::uint32_t value, bool littleEndian) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (3 - i);
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes;
}

}  // namespace

// The record is found by its own first twelve bytes, in whichever order the maker note has.
std::string withShotNumber(std::string frameBytes, std::uint32_t shot) {
  const nef_metadata::BurstRecord burst = inspectBurstBytes(frameBytes).burst;
  if (!burst.present) return frameBytes;
  for (const bool littleEndian : {true, false}) {
    std::string head = "0100";  // appended: GCC 12 -O3 misreads a literal + temporary (-Wrestrict)
    head += u32Bytes(burst.burstStart, littleEndian);
    head += u32Bytes(burst.shotNumber, littleEndian);
    const auto at = frameBytes.find(head);
    if (at == std::string::npos) continue;
    frameBytes.replace(at + 8, 4, u32Bytes(shot, littleEndian));
    return frameBytes;
  }
  return frameBytes;
}

std::vector<std::string> asOneBurst(std::vector<std::string> frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i] = withShotNumber(std::move(frames[i]), static_cast<std::uint32_t>(i + 1));
  }
  return frames;
}

}  // namespace zelvatrin::testing
