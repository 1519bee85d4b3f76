/*
 * Joins the burst generator and the engine for tests. Frames are written to a folder, either by
 * the generator itself or from frames already in memory. runTestEngine then runs the engine
 * in-process on those paths with fixed settings.
 */
#include "testsupport/openengine/engine_burst.h"

#include <fstream>

#include "openengine/core/engine_run.h"
#include "platform/text.h"

namespace zelvatrin::openengine::testing {

std::vector<std::string> writeTestBurst(const std::filesystem::path& folder,
                                        burstgen::BurstOptions options) {
  options.outputFolder = pathToUtf8(folder);
  std::vector<std::string> written;
  // A non-empty result from writeBurst is treated as failure and reported as an empty list.
  if (!burstgen::writeBurst(options, &written).empty()) return {};
  std::vector<std::string> frames;
  for (const auto& path : written)
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".NEF") == 0) frames.push_back(path);
  return frames;
}

std::vector<std::string> writeFrames(const std::filesystem::path& folder,
                                     const std::vector<burstgen::GeneratedFrame>& frames) {
  std::vector<std::string> paths;
  for (const auto& frame : frames) {
    const auto path = folder / pathFromUtf8(frame.fileName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frame.fileBytes.data()),
              static_cast<std::streamsize>(frame.fileBytes.size()));
    // If writing any frame fails, the paths collected so far are dropped.
    if (!out.flush()) return {};
    paths.push_back(pathToUtf8(path));
  }
  return paths;
}

bool runTestEngine(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                   std::uint32_t tileSize, const std::string& parameterFile) {
  EngineRequest request;
  request.inputPaths = inputs;
  request.outputPaths = outputs;
  request.software = "test";
  request.parameterFilePath = parameterFile;
  // Two worker threads are used for every test.
  request.threadCount = 2;
  request.tileSize = tileSize;
  return runEngine(request);
}

}  // namespace zelvatrin::openengine::testing
