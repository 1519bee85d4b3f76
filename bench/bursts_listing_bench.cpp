// How fast zelvatrin-bursts lists a card folder of 500 frames, and how little of each
// file it reads. The frames are sparse 55 MB files (the size of a Z 8 lossless NEF) with
// their metadata at the front: bursts of 4, 16 and 32 shots and single shots.
// Usage: bursts_listing_bench [rounds]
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
#include "bursts/bursts_fixtures.h"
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

// 26 bursts of 4, 6 of 16 and 8 of 32 shots, then 44 single shots: 500 files.
std::size_t writeCard(const testing::TempDir& dir) {
  std::uint32_t number = 1;
  std::size_t files = 0;
  const std::vector<std::pair<int, std::uint32_t>> plan{{26, 4}, {6, 16}, {8, 32}};
  for (const auto& [bursts, shots] : plan) {
    for (int b = 0; b < bursts; ++b) {
      const std::uint32_t first = number;
      for (std::uint32_t shot = 1; shot <= shots; ++shot, ++files) {
        writeSparse(dir, number++, bursts::testing::recordedFrame(first, shot, 8256, 5504));
      }
    }
  }
  for (; files < 500; ++files) writeSparse(dir, number++, bursts::testing::singleShotFrame());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TempDir dir;
  const std::size_t files = writeCard(dir);
  double bestMs = 1e30;
  double firstMs = 0;
  bursts::FolderScan scan;
  bursts::BurstSurvey survey;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    scan = bursts::scanFolder(pathToUtf8(dir.path()), false);
    survey = bursts::groupBursts(scan.frames);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (round == 0) firstMs = ms;
    bestMs = std::min(bestMs, ms);
  }
  std::uint64_t most = 0;
  for (const auto& frame : scan.frames) most = std::max<std::uint64_t>(most, frame.facts.bytesRead);
  std::size_t complete = 0;
  for (const auto& burst : survey.bursts) complete += burst.verdict == bursts::BurstVerdict::Complete;
  std::printf("files: %zu of %llu MB each (sparse), bursts: %zu (%zu complete), single shots: %zu\n",
              files, static_cast<unsigned long long>(kFrameBytes >> 20), survey.bursts.size(), complete,
              survey.singleShots);
  std::printf("listing: first %.1f ms, best of %d %.1f ms (%.0f files/s)\n", firstMs, rounds, bestMs,
              1000.0 * static_cast<double>(files) / bestMs);
  std::printf("bytes read per file: mean %.0f, most %llu\n",
              static_cast<double>(scan.bytesRead) / static_cast<double>(files),
              static_cast<unsigned long long>(most));
  return survey.bursts.size() == 40 && complete == 40 ? 0 : 1;
}
