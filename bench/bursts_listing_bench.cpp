// How fast zelvatrin-bursts lists a card folder of 500 frames, and how little of each
// file it reads. The frames are sparse 55 MB files (the size of a Z 8 lossless NEF) with
// their metadata at the front: bursts of 4, 16 and 32 shots and single shots. With a
// Nikon ZR frame given, every burst frame carries that frame's whole metadata with its
// burst record rewritten, so the bytes read are those of a real maker note.
// Usage: bursts_listing_bench [rounds] [ZR.NEF]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bursts/burst_grouping.h"
#include "bursts/burst_scan.h"
#include "testsupport/bursts_fixtures.h"
#include "nef/burst_facts.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace zelvatrin;

constexpr std::uintmax_t kFrameBytes = 55ull * 1024 * 1024;

void writeSparse(const testing::TempDir& dir, std::uint32_t number, const std::string& metadata) {
  char name[32];
  std::snprintf(name, sizeof name, "DSC_%04u.NEF", number);
  const auto path = dir.write(name, metadata);
  std::error_code error;
  std::filesystem::resize_file(path, kFrameBytes, error);
  if (error) std::fprintf(stderr, "cannot extend %s: %s\n", name, error.message().c_str());
}

// The ZR frame's metadata (the part before its raw strip would do, the whole file is
// small) with the burst record's first number and shot replaced; "" without a template.
std::string fromTemplate(const std::string& bytes, std::uint32_t first, std::uint32_t shot) {
  const std::string zrRecord("0100\xE2\x0C\x20\x03", 8);
  const std::size_t at = bytes.find(zrRecord);
  if (bytes.empty() || at == std::string::npos) return {};
  std::string copy = bytes;
  const std::uint32_t start = 100u << 19 | first << 5 | 2u;
  for (int b = 0; b < 4; ++b) {
    copy[at + 4 + static_cast<std::size_t>(b)] = static_cast<char>(start >> (8 * b));
    copy[at + 8 + static_cast<std::size_t>(b)] = static_cast<char>(shot >> (8 * b));
  }
  return copy;
}

// The shortest power-of-two prefix from which the reader takes the same bytes: what a
// sparse copy needs to hold (the ZR template carries megabytes of previews after it).
std::string metadataPrefix(const std::string& bytes) {
  const BurstFrameFacts full = inspectBurstBytes(bytes);
  for (std::size_t size = 16384; size < bytes.size(); size *= 2) {
    const BurstFrameFacts cut = inspectBurstBytes(std::string_view(bytes).substr(0, size));
    if (cut.bytesRead == full.bytesRead && cut.burst.present == full.burst.present) {
      return bytes.substr(0, size);
    }
  }
  return bytes;
}

// 26 bursts of 4, 6 of 16 and 8 of 32 shots, then 44 single shots: 500 files.
std::size_t writeCard(const testing::TempDir& dir, const std::string& zrBytes) {
  std::uint32_t number = 1;
  std::size_t files = 0;
  const std::vector<std::pair<int, std::uint32_t>> plan{{26, 4}, {6, 16}, {8, 32}};
  for (const auto& [bursts, shots] : plan) {
    for (int b = 0; b < bursts; ++b) {
      const std::uint32_t first = number;
      for (std::uint32_t shot = 1; shot <= shots; ++shot, ++files) {
        const std::string real = fromTemplate(zrBytes, first, shot);
        writeSparse(dir, number++,
                    real.empty() ? bursts::testing::recordedFrame(first, shot, 8256, 5504) : real);
      }
    }
  }
  for (; files < 500; ++files) writeSparse(dir, number++, bursts::testing::singleShotFrame());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string zrBytes =
      argc > 2 ? metadataPrefix(testing::readFileBytes(pathFromUtf8(argv[2]))) : "";
  testing::TempDir dir;
  const std::size_t files = writeCard(dir, zrBytes);
  std::printf("burst frames: %s\n", fromTemplate(zrBytes, 1, 1).empty()
                                        ? "test fixtures"
                                        : ("ZR metadata, first " + std::to_string(zrBytes.size()) +
                                           " bytes of the template")
                                              .c_str());
  double bestMs = 1e30;
  double firstMs = 0;
  bursts::FolderScan scan;
  bursts::BurstSurvey survey;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    scan = bursts::scanFolder(pathToUtf8(dir.path()), false);
    survey = bursts::groupBursts(scan.frames);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (round == 0) firstMs = ms;
    bestMs = std::min(bestMs, ms);
  }
  std::uint64_t most = 0;
  for (const auto& frame : scan.frames) most = std::max<std::uint64_t>(most, frame.facts.bytesRead);
  std::size_t complete = 0;
  for (const auto& burst : survey.bursts)
    complete += burst.verdict == bursts::BurstVerdict::Complete;
  std::printf(
      "files: %zu of %llu MB each (sparse), bursts: %zu (%zu complete), single shots: %zu\n", files,
      static_cast<unsigned long long>(kFrameBytes >> 20), survey.bursts.size(), complete,
      survey.singleShots);
  std::printf("listing: first %.1f ms, best of %d %.1f ms (%.0f files/s)\n", firstMs, rounds,
              bestMs, 1000.0 * static_cast<double>(files) / bestMs);
  std::printf("bytes read per file: mean %.0f, most %llu\n",
              static_cast<double>(scan.bytesRead) / static_cast<double>(files),
              static_cast<unsigned long long>(most));
  return survey.bursts.size() == 40 && complete == 40 ? 0 : 1;
}
