// Speed and memory of full-size merges through the shipped library's entry point: sixteen
// 8256 × 5504 lossless 14-bit frames from the burst generator into one 16512 × 11008
// lossless JPEG DNG, and four such frames into one 8256 × 5504 DNG, each next to the time
// LibRaw's unprocessed_raw needs just to decode the same frames one process after the other.
// Usage: merge_speed_bench [--folder DIR] [--width N] [--height N] [--shots 16|4]
// The frames are generated once into DIR (default: a folder under the system's temporary
// directory; the 4-shot burst in DIR/4) and reused by later runs. Each merge runs in a child
// process so that its peak memory (VmHWM) is its own; a second child then runs the stages
// of the merge one after the other, so each stage's wall and CPU time shows on its own.
//
// Measured on a 2-core virtual machine shared with other builds, LibRaw in the same run:
//   load average 2-3    16 shots  merge  7.2 s (11.0 CPU s), peak 1225 MiB of 1300, LibRaw 21.7 s
//   0.33
//                        4 shots  merge  1.4 s ( 2.2 CPU s), peak  379 MiB of  520, LibRaw  4.8 s
//                        0.29
//   load average 1.1-1.6 with the motion search (frames summed in a fixed order, the first
//   frame's middle kept for the light gains):
//                       16 shots  merge  6.9-8.6 s (12.4-13.6 CPU s), peak 1255 MiB,
//                       LibRaw 25.9-27.9 s  0.25-0.34
//   load average about 6 16 shots  merge 26.7 s (12.8 CPU s), LibRaw 54.8 s  0.49
// Stages of the 16-shot merge at load 2-3 (CPU s): decode 3.4, shifts 0.1, sums 0.5,
// finish 0.7, tiles 2.3, DNG writer with tiles 3.5. First touches of fresh memory are dear
// on such a machine: the summed image and the two frame buffers cost about 3 CPU s of page
// clearing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_abi/engine_api.h"
#include "openengine/dng/dng_writer.h"
#include "openengine/dng/ljpeg_tile_band.h"
#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/placement/burst_placement.h"
#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/parallel/worker_pool.h"
#include "openengine/raw/nef_frame.h"
#include "platform/library.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;
using Clock = std::chrono::steady_clock;

struct Settings {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelvatrin_speed_bench";
  std::uint32_t width = 8256, height = 5504;
  std::vector<int> shots = {16, 4};
  std::string childMode;  // "", "merge" or "stages"
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process so far, all threads.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Peak resident memory of this process in MiB, from /proc (0 where there is none).
double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// CPU seconds of this process's finished child processes, from /proc/self/stat.
double childCpuSeconds() {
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
  // After the name: state is field 3, cutime 16, cstime 17.
  if (fields.size() < 15) return 0;
  return (fields[13] + fields[14]) / 100.0;  // USER_HZ is 100 on Linux
}

std::filesystem::path burstFolder(const Settings& s, int shots) {
  return shots == 16 ? s.folder : s.folder / std::to_string(shots);
}

std::vector<std::string> framePaths(const Settings& s, int shots) {
  std::vector<std::string> paths;
  for (int i = 1; i <= shots; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
    paths.push_back((burstFolder(s, shots) / name).string());
  }
  return paths;
}

bool ensureFrames(const Settings& s, int shots) {
  const auto paths = framePaths(s, shots);
  bool present = true;
  for (const auto& p : paths) present = present && std::filesystem::exists(p);
  if (present) return true;
  std::printf("generating %d frames of %u x %u into %s ...\n", shots, s.width, s.height,
              burstFolder(s, shots).string().c_str());
  std::fflush(stdout);
  burstgen::BurstOptions options;
  options.width = s.width;
  options.height = s.height;
  options.shots = shots;
  options.outputFolder = burstFolder(s, shots).string();
  std::filesystem::create_directories(options.outputFolder);
  const auto start = Clock::now();
  const std::string error = burstgen::writeBurst(options, nullptr);
  if (!error.empty()) return std::fprintf(stderr, "%s\n", error.c_str()), false;
  std::printf("generated in %.1f s\n", secondsSince(start));
  return true;
}

bool noCancel(std::int32_t, std::int32_t, std::int32_t) { return false; }
bool onWriteError(std::int32_t code) {
  return std::fprintf(stderr, "write error %d\n", code), true;
}

// The merge child: loads the library, merges, prints one line.
int runMergeChild(const Settings& s, int shots) {
  std::uint32_t error = 0;
  const auto library =
      loadLibrary(std::filesystem::path(ZELVATRIN_BIN_DIR) / engineLibraryFileName(), error);
  const auto entry = library ? reinterpret_cast<PixelShiftCombineFunction>(
                                   findLibrarySymbol(library, kEngineEntryPointName))
                             : nullptr;
  if (entry == nullptr)
    return std::fprintf(stderr, "cannot load the engine library (%u)\n", error), 1;
  const auto paths = framePaths(s, shots);
  std::vector<const char*> inputs;
  for (const auto& p : paths) inputs.push_back(p.c_str());
  const std::string output = (burstFolder(s, shots) / "merged.dng").string();
  std::filesystem::remove(output);
  const char* outputs[] = {output.c_str()};
  EngineText software("merge_speed_bench");
  const auto start = Clock::now();
  const bool ok =
      entry(shots, inputs.data(), 1, outputs, software.handOver(), false, noCancel, onWriteError);
  const double seconds = secondsSince(start);
  std::printf(
      "  merge: %s in %.2f s (%.2f CPU s, %.2f cores busy), peak memory %.0f MiB, DNG %.0f MiB\n",
      ok ? "ok" : "FAILED", seconds, processCpuSeconds(), processCpuSeconds() / seconds,
      peakMemoryMiB(), ok ? double(std::filesystem::file_size(output)) / 1048576.0 : 0.0);
  std::filesystem::remove(output);
  return ok ? 0 : 1;
}

// Wall and CPU seconds of one stage, summed over its calls.
struct StageTime {
  double wall = 0, cpu = 0;
  template <typename Work>
  auto time(Work&& work) {
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    struct Add {
      StageTime& t;
      Clock::time_point start;
      double cpuStart;
      ~Add() { t.wall += secondsSince(start), t.cpu += processCpuSeconds() - cpuStart; }
    } add{*this, start, cpuStart};
    return work();
  }
  void print(const char* name) const {
    std::printf("    %-34s %6.2f s wall %6.2f s CPU\n", name, wall, cpu);
  }
};

// Encodes `rgb` (width × height × 3) as the engine does: once into tiles only, once through
// the DNG writer (tiles, preview and file together, as the engine writes).
bool timeEncodeAndWrite(const std::vector<std::uint16_t>& rgb, std::uint32_t width,
                        std::uint32_t height, const std::string& path, openengine::WorkerPool& pool,
                        StageTime& encode, StageTime& write) {
  const std::uint32_t tile =
      openengine::chooseTileSize(width, height, openengine::kDefaultTileSize);
  openengine::LjpegTileBandEncoder encoder(width, tile, pool);
  std::uint64_t bytes = 0;
  encode.time([&] {
    for (std::uint32_t row = 0; row < height; row += tile)
      encoder.encodeBand(rgb.data() + std::size_t{row} * width * 3, std::min(tile, height - row),
                         [&](const std::string& stream) { return bytes += stream.size(), true; });
  });
  openengine::DngDescription d;
  d.make = "NIKON CORPORATION", d.model = "NIKON Z 8", d.width = width, d.height = height;
  openengine::DngWriter writer(pool);
  const bool ok = write.time([&] {
    return writer.open(path, d) && writer.writeRows(rgb.data(), height) && writer.finish();
  });
  std::filesystem::remove(path);
  return ok;
}

// The stages child: decode, shift measurement and (16 shots) summing and finishing frame by
// frame on this thread, then encoding and writing on every core as the engine does.
int runStagesChild(const Settings& s, int shots) {
  const auto paths = framePaths(s, shots);
  StageTime decode, measure, sum, finish, encode, write;
  openengine::WorkerPool pool(0);  // one per core, as the engine's
  std::vector<openengine::FrameShift> pattern;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    pattern.push_back(openengine::frameShift(paths.size(), i));
    names.push_back(std::filesystem::path(paths[i]).filename().string());
  }
  openengine::BurstPlacement placement(pattern, names);
  openengine::DoubledAccumulator sums;
  std::vector<std::uint16_t> rgb;  // 4 shots: the first frame spread to three samples
  std::uint32_t width = 0, height = 0;
  openengine::NefFrame frame;  // one buffer for every frame, as the engine's decoders keep theirs
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto read = decode.time([&] { return openengine::readNefFrame(paths[i], frame); });
    if (!read.ok) return std::fprintf(stderr, "%s\n", read.error.c_str()), 1;
    const auto shift = measure.time([&] { return placement.place(i, i, frame.cfa); });
    width = frame.cfa.width, height = frame.cfa.height;
    if (shots < 16 && i == 0) {
      rgb.resize(frame.cfa.samples.size() * 3);
      for (std::size_t k = 0; k < frame.cfa.samples.size(); ++k)
        rgb[3 * k] = rgb[3 * k + 1] = rgb[3 * k + 2] = frame.cfa.samples[k];
    }
    if (shots >= 16) {
      if (i == 0) sums.start(width, height);
      sum.time([&] { return sums.add(frame.cfa, shift, {600, 600, 600, 600}); });
    }
  }
  if (shots >= 16) {
    const auto error =
        finish.time([&] { return sums.finish(placement.referencePosition(), 14, pool); });
    if (!error.empty()) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    rgb = std::move(sums.image().rgb);
    width = sums.image().width, height = sums.image().height;
  }
  if (!timeEncodeAndWrite(rgb, width, height, (burstFolder(s, shots) / "stages.dng").string(), pool,
                          encode, write))
    return std::fprintf(stderr, "writing the stages DNG failed\n"), 1;
  decode.print("decode (one thread, every frame)");
  measure.print("shift measurement");
  if (shots >= 16) sum.print("summing");
  if (shots >= 16) finish.print("finishing (every core)");
  encode.print(shots >= 16 ? "lossless JPEG tiles (every core)"
                           : "tiles of a frame-size RGB (every core)");
  write.print("DNG writer: tiles, preview, file");
  return 0;
}

double libRawDecodeSeconds(const Settings& s, int shots) {
  const auto start = Clock::now();
  for (const auto& path : framePaths(s, shots)) {
    std::string command = "unprocessed_raw '";
    command += path;
    command += "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::filesystem::remove(path + ".pgm");
  }
  return secondsSince(start);
}

std::string loadNow() {
  std::ifstream file("/proc/loadavg");
  std::string line;
  std::getline(file, line);
  return line;
}

// One burst: the shipped merge, LibRaw's decode, the ratio, the memory budget, the stages.
int benchBurst(const Settings& s, int shots, const std::string& self) {
  std::string child = "'";
  child += self;
  child += "' --shots ";
  child += std::to_string(shots);
  child += " --folder '";
  child += s.folder.string();
  child += "'";
  std::printf("%d shots, %u x %u frames (load average %s)\n", shots, s.width, s.height,
              loadNow().c_str());
  std::fflush(stdout);
  const double cpuBefore = childCpuSeconds();
  const auto start = Clock::now();
  const int rc = std::system((child + " --child merge").c_str());
  const double merge = secondsSince(start);
  const double cpuAfterMerge = childCpuSeconds();
  const double decode = libRawDecodeSeconds(s, shots);
  const double decodeCpu = childCpuSeconds() - cpuAfterMerge;
  std::printf("  LibRaw unprocessed_raw, %d frames one after the other: %.2f s (%.2f CPU s)\n",
              shots, decode, decodeCpu);
  std::printf("  ratio: merge %.2f s (child process, %.2f CPU s) / LibRaw %.2f s = %.2f\n", merge,
              cpuAfterMerge - cpuBefore, decode, merge / decode);
  const double frameMiB = double(s.width) * s.height * 2 / 1048576.0;
  const double outputMiB = shots >= 16 ? frameMiB * 4 * 3 : frameMiB * 3;
  std::printf("  budget: output image %.0f MiB + three frames %.0f MiB = %.0f MiB\n", outputMiB,
              3 * frameMiB, outputMiB + 3 * frameMiB);
  std::printf("  stages one after the other (load average %s):\n", loadNow().c_str());
  std::fflush(stdout);
  const int stagesRc = std::system((child + " --child stages").c_str());
  return rc == 0 && stagesRc == 0 ? 0 : 1;
}

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--child" && i + 1 < argc)
      s.childMode = argv[++i];
    else if (arg == "--folder" && i + 1 < argc)
      s.folder = argv[++i];
    else if (arg == "--width" && i + 1 < argc)
      s.width = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--height" && i + 1 < argc)
      s.height = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--shots" && i + 1 < argc)
      s.shots = {std::atoi(argv[++i])};
    else
      return false;
  }
  for (const int shots : s.shots)
    if (shots != 4 && shots != 16) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(
        stderr,
        "usage: merge_speed_bench [--folder DIR] [--width N] [--height N] [--shots 16|4]\n");
    return 2;
  }
  if (s.childMode == "merge") return runMergeChild(s, s.shots.front());
  if (s.childMode == "stages") return runStagesChild(s, s.shots.front());
  int rc = 0;
  for (const int shots : s.shots) {
    if (!ensureFrames(s, shots)) return 1;
    if (benchBurst(s, shots, argv[0]) != 0) rc = 1;
  }
  return rc;
}
