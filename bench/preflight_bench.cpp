// How fast the pre-flight validation gets through a full 32-frame burst, and how little
// of each frame it reads. The frames are sparse 50 MB files with their metadata at the
// front, so the figures show what the reader touches rather than the disk's speed.
// Usage: preflight_bench [rounds] [extra NEF files whose bytes read are reported]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/preflight_texts.h"
#include "nef/frame_inspection.h"
#include "nef/preflight.h"
#include "platform/text.h"
#include "testsupport/shot_numbers.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace {

using namespace zelvatrin;

constexpr std::size_t kFrames = 32;
constexpr std::uintmax_t kFrameBytes = 50ull * 1024 * 1024;

std::vector<std::string> writeSparseBurst(const testing::TempDir& dir) {
  // The shots of one burst: the check refuses a shot given twice.
  const auto shots = testing::asOneBurst(std::vector<std::string>(
      kFrames, testing::buildNef(testing::pixelShiftFrame("NIKON Z8", 8256, 5504))));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto path = dir.write("DSC_" + std::to_string(1000 + i) + ".NEF", shots[i]);
    std::error_code error;
    std::filesystem::resize_file(path, kFrameBytes, error);
    if (error)
      std::fprintf(stderr, "cannot extend %s: %s\n", path.c_str(), error.message().c_str());
    paths.push_back(pathToUtf8(path));
  }
  return paths;
}

std::uint64_t bytesReadBy(const std::string& path, FrameStatus& status) {
  auto source = openTiffSource(path);
  if (!source) {
    status = FrameStatus::Unreadable;
    return 0;
  }
  status = inspectTiffSource(*source).status;
  return source->bytes->bytesRead();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  testing::TempDir dir;
  const auto paths = writeSparseBurst(dir);

  PreflightFinding finding;
  const auto start = std::chrono::steady_clock::now();
  bool passed = true;
  for (int round = 0; round < rounds; ++round) {
    finding = checkPixelShiftSequence(paths);
    passed = finding.problem == PreflightProblem::None && passed;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const std::string summary = passed ? preflightSummaryText(finding) : std::string();
  const double frames = static_cast<double>(kFrames) * rounds;

  std::printf("preflight_bench: %zu frames of %ju bytes (sparse), %d rounds\n", kFrames,
              kFrameBytes, rounds);
  std::printf("validation: %s, summary \"%s\"\n", passed ? "passed" : "FAILED", summary.c_str());
  std::printf("frames per second: %.0f (%.1f us per frame)\n", frames / elapsed.count(),
              elapsed.count() * 1e6 / frames);
  FrameStatus status{};
  std::printf("bytes read per frame: %ju\n",
              static_cast<std::uintmax_t>(bytesReadBy(paths.front(), status)));
  for (int i = 2; i < argc; ++i) {
    const auto bytes = bytesReadBy(argv[i], status);
    std::printf("bytes read from %s: %ju (status %d)\n", argv[i],
                static_cast<std::uintmax_t>(bytes), static_cast<int>(status));
  }
  return passed ? 0 : 1;
}
