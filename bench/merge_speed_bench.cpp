// Speed and memory of a full-size 16-shot merge through the shipped library's entry point:
// sixteen 8256 × 5504 lossless 14-bit frames from the burst generator into one
// 16512 × 11008 lossless JPEG DNG, next to the time LibRaw's unprocessed_raw needs just to
// decode the same sixteen frames one process after the other.
// Usage: merge_speed_bench [--folder DIR] [--width N] [--height N]
// The frames are generated once into DIR (default: a folder under the system's temporary
// directory) and reused by later runs. The merge runs in a child process so that its peak
// memory (VmHWM) is its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "platform/library.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;
using Clock = std::chrono::steady_clock;

struct Settings {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelvatrin_speed_bench";
  std::uint32_t width = 8256, height = 5504;
  bool child = false;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of this process in MiB, from /proc (0 where there is none).
double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// CPU seconds from /proc/self/stat: this process's own (user + system) or, with
// `children`, those of its finished child processes (0 where there is no /proc).
double cpuSeconds(bool children) {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<double> fields;
  std::size_t at = close + 2;
  while (at < text.size()) {
    const auto space = text.find(' ', at);
    fields.push_back(std::strtod(text.substr(at, space - at).c_str(), nullptr));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  // After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
  const std::size_t first = children ? 13 : 11;
  if (fields.size() < first + 2) return 0;
  return (fields[first] + fields[first + 1]) / 100.0;  // USER_HZ is 100 on Linux
}

std::vector<std::string> framePaths(const Settings& s) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
    paths.push_back((s.folder / name).string());
  }
  return paths;
}

bool ensureFrames(const Settings& s) {
  const auto paths = framePaths(s);
  bool present = true;
  for (const auto& p : paths) present = present && std::filesystem::exists(p);
  if (present) return true;
  std::printf("generating 16 frames of %u x %u into %s ...\n", s.width, s.height, s.folder.string().c_str());
  std::fflush(stdout);
  burstgen::BurstOptions options;
  options.width = s.width;
  options.height = s.height;
  options.shots = 16;
  options.outputFolder = s.folder.string();
  const auto start = Clock::now();
  const std::string error = burstgen::writeBurst(options, nullptr);
  if (!error.empty()) return std::fprintf(stderr, "%s\n", error.c_str()), false;
  std::printf("generated in %.1f s\n", secondsSince(start));
  return true;
}

bool noCancel(std::int32_t, std::int32_t, std::int32_t) { return false; }
bool onWriteError(std::int32_t code) { return std::fprintf(stderr, "write error %d\n", code), true; }

// The child: loads the library, merges, prints seconds and peak memory on one line.
int runMergeChild(const Settings& s) {
  std::uint32_t error = 0;
  const auto library = loadLibrary(std::filesystem::path(ZELVATRIN_BIN_DIR) / engineLibraryFileName(), error);
  const auto entry = library ? reinterpret_cast<PixelShiftCombineFunction>(findLibrarySymbol(library, kEngineEntryPointName)) : nullptr;
  if (entry == nullptr) return std::fprintf(stderr, "cannot load the engine library (%u)\n", error), 1;
  const auto paths = framePaths(s);
  std::vector<const char*> inputs;
  for (const auto& p : paths) inputs.push_back(p.c_str());
  const std::string output = (s.folder / "merged.dng").string();
  const char* outputs[] = {output.c_str()};
  EngineText software("merge_speed_bench");
  const auto start = Clock::now();
  const bool ok = entry(16, inputs.data(), 1, outputs, software.handOver(), false, noCancel, onWriteError);
  const double seconds = secondsSince(start);
  const double outputMegapixels = 4.0 * s.width * s.height / 1e6;
  std::printf("merge: %s in %.2f s (%.2f CPU s), %.1f output megapixels/s, peak memory %.0f MiB, DNG %.0f MiB\n",
              ok ? "ok" : "FAILED", seconds, cpuSeconds(false), outputMegapixels / seconds, peakMemoryMiB(),
              ok ? double(std::filesystem::file_size(output)) / 1048576.0 : 0.0);
  return ok ? 0 : 1;
}

double libRawDecodeSeconds(const Settings& s) {
  const auto start = Clock::now();
  for (const auto& path : framePaths(s)) {
    const std::string command = "unprocessed_raw '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::filesystem::remove(path + ".pgm");
  }
  return secondsSince(start);
}

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--child") s.child = true;
    else if (arg == "--folder" && i + 1 < argc) s.folder = argv[++i];
    else if (arg == "--width" && i + 1 < argc) s.width = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--height" && i + 1 < argc) s.height = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr, "usage: merge_speed_bench [--folder DIR] [--width N] [--height N]\n");
    return 2;
  }
  if (s.child) return runMergeChild(s);
  if (!ensureFrames(s)) return 1;
  const std::string child = std::string("'") + argv[0] + "' --child --folder '" + s.folder.string() + "'";
  std::printf("merging 16 frames through PixelShiftCombine ...\n");
  std::fflush(stdout);
  const int rc = std::system(child.c_str());
  const double childCpuBefore = cpuSeconds(true);
  const double decode = libRawDecodeSeconds(s);
  const double decodeCpu = cpuSeconds(true) - childCpuBefore;
  const double frameMiB = double(s.width) * s.height * 2 / 1048576.0;
  const double outputMiB = frameMiB * 4 * 3;
  std::printf("LibRaw unprocessed_raw, 16 frames one after the other: %.2f s (%.2f CPU s)\n", decode, decodeCpu);
  std::printf("output image %.0f MiB + three frames %.0f MiB = %.0f MiB budget\n", outputMiB,
              3 * frameMiB, outputMiB + 3 * frameMiB);
  return rc == 0 ? 0 : 1;
}
