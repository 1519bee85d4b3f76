// The open engine's whole path on one small frame: the bytes are every shot of a 4-shot
// burst (each given its own shot number), read, checked against the burst and the
// reader's limits, decoded, merged and written as a DNG. Frames larger than 256 × 256 are
// only read, so that one input stays a matter of milliseconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "openengine/core/engine_run.h"
#include "openengine/prm/camera_params.h"
#include "openengine/raw/nef_frame_bytes.h"

namespace {

using namespace zelvatrin::openengine;

constexpr std::uint64_t kMaxMergedPixels = 256 * 256;

// Serves one file's bytes under the names "shot1" .. "shot4".
class OneFrameBurst final : public FrameSource {
 public:
  explicit OneFrameBurst(zelvatrin::tiff::ByteView bytes) : bytes_(bytes) {}
  FrameReadResult readMetadata(const std::string& path, NefFrame& frame) const override {
    return read(path, frame, false, {});
  }
  FrameReadResult readFrame(const std::string& path, NefFrame& frame,
                            const DecodeWatch& watch) const override {
    return read(path, frame, true, watch);
  }

 private:
  FrameReadResult read(const std::string& path, NefFrame& frame, bool decode,
                       const DecodeWatch& watch) const {
    const FrameReadResult result = readNefBytes(bytes_, path, frame, decode, watch);
    frame.burst.shotNumber = static_cast<std::uint32_t>(path.back() - '0');
    return result;
  }
  zelvatrin::tiff::ByteView bytes_;
};

std::filesystem::path uniqueTemporary(const std::string& suffix) {
  std::random_device random;
  return std::filesystem::temp_directory_path() /
         ("zelvatrin_engine_fuzz_" + std::to_string(random()) + suffix);
}

// A one-camera parameter file, written once per process.
const std::string& parameterFile() {
  static const std::string path = [] {
    CameraTable table;
    CameraParams camera;
    camera.model = "NIKON Z 8";
    camera.uniqueModel = "Nikon Z 8";
    camera.whiteLevel = 15892;
    camera.blackLevel = 1008;
    camera.matrixA = {10000, 0, 0, 0, 10000, 0, 0, 0, 10000};
    camera.matrixD65 = camera.matrixA;
    table.cameras.push_back(camera);
    const auto file = uniqueTemporary(".prm.bin");
    std::ofstream(file, std::ios::binary) << encodeCameraTable(table);
    return file.string();
  }();
  return path;
}

bool noProgress(std::int32_t, std::int32_t, std::int32_t) { return false; }
bool anyWriteError(std::int32_t) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zelvatrin::tiff::ByteView bytes(data, size);
  NefFrame metadata;
  if (!readNefBytes(bytes, "probe", metadata, false).ok) return 0;
  if (std::uint64_t{metadata.cfa.width} * metadata.cfa.height > kMaxMergedPixels) return 0;
  const OneFrameBurst source(bytes);
  const auto output = uniqueTemporary(".dng");
  EngineRequest request;
  request.inputPaths = {"shot1", "shot2", "shot3", "shot4"};
  request.outputPaths = {output.string()};
  request.software = "fuzz";
  request.progress = noProgress;
  request.writeError = anyWriteError;
  request.parameterFilePath = parameterFile();
  request.threadCount = 1;
  request.frames = &source;
  const bool merged = runEngine(request);
  std::error_code error;
  const bool written = std::filesystem::remove(output, error);
  // A merge that says it succeeded has left its output.
  if (merged && !written) std::abort();
  return 0;
}
