#pragma once
// The open merge engine behind the PixelShiftCombine entry point: reads the frames, checks
// that they form one burst, merges each output's frames and streams it into a DNG, while
// reporting progress and honouring cancellation through the caller's callbacks.

#include <string>
#include <vector>

#include "engine_abi/engine_api.h"
#include "openengine/common/frame_source.h"
#include "openengine/dng/ljpeg_tile_band.h"

namespace zelvatrin::openengine {

/// One engine call with everything the entry point receives, plus what tests inject.
struct EngineRequest {
  std::vector<std::string> inputPaths;
  std::vector<std::string> outputPaths;
  std::string software;
  bool caCorrection = false;
  EngineProgressCallback progress = nullptr;
  EngineWriteErrorCallback writeError = nullptr;
  std::string parameterFilePath;              // prm.bin
  unsigned threadCount = 0;                   // the call's worker threads; 0 = one per core
  std::uint32_t tileSize = kDefaultTileSize;  // lossless JPEG tile side; 0 = uncompressed
  const FrameSource* frames = nullptr;        // null = NEF files on disk
};

/// Runs the merge; false after any failure (one line on stderr), a cancellation or a
/// reported write error. Outputs are written beside their targets under temporary names
/// and renamed over them only once all are complete; a false result leaves every target
/// as it was and no temporary behind.
bool runEngine(const EngineRequest& request);

}  // namespace zelvatrin::openengine
