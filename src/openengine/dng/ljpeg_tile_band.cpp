#include "openengine/dng/ljpeg_tile_band.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "openengine/parallel/thread_group.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kComponents = 3;

// Finished streams of one band, handed from the workers to the writing thread in order.
struct BandResults {
  std::vector<std::string> streams;
  std::vector<char> ready;
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::uint32_t> nextTile{0};
  std::atomic<bool> stop{false};
};

}  // namespace

std::uint32_t chooseTileSize(std::uint32_t width, std::uint32_t height, std::uint32_t largest) {
  const auto padded = [&](std::uint64_t side) {
    return ((width + side - 1) / side) * side * (((height + side - 1) / side) * side);
  };
  std::uint32_t best = std::max<std::uint32_t>(16, largest / 16 * 16);
  for (std::uint32_t side = best; side >= 64; side -= 16)
    if (padded(side) < padded(best)) best = side;
  return best;
}

LjpegTileBandEncoder::LjpegTileBandEncoder(std::uint32_t width, std::uint32_t tileSize,
                                           unsigned threads)
    : width_(width),
      tileSize_(tileSize),
      tilesAcross_((width + tileSize - 1) / tileSize),
      workers_(std::max(1u, threads)) {}

void LjpegTileBandEncoder::encodeTile(Worker& worker, const std::uint16_t* rgb, std::uint32_t rows,
                                      std::uint32_t tile, std::string& out) {
  const std::size_t stride = std::size_t{width_} * kComponents;
  const std::uint32_t left = tile * tileSize_;
  const std::uint32_t columns = std::min(tileSize_, width_ - left);
  const std::uint16_t* origin = rgb + std::size_t{left} * kComponents;
  if (columns == tileSize_ && rows == tileSize_) {
    worker.encoder.encode({origin, tileSize_, tileSize_, kComponents, stride}, out);
    return;
  }
  // Edge tile: the stream still covers the full tile, so repeat the last column and row.
  const std::size_t tileStride = std::size_t{tileSize_} * kComponents;
  worker.padded.resize(tileStride * tileSize_);
  for (std::uint32_t y = 0; y < tileSize_; ++y) {
    const std::uint16_t* source = origin + std::min(y, rows - 1) * stride;
    std::uint16_t* target = worker.padded.data() + y * tileStride;
    std::copy(source, source + std::size_t{columns} * kComponents, target);
    for (std::uint32_t x = columns; x < tileSize_; ++x)
      std::copy(source + std::size_t{columns - 1} * kComponents,
                source + std::size_t{columns} * kComponents, target + std::size_t{x} * kComponents);
  }
  worker.encoder.encode({worker.padded.data(), tileSize_, tileSize_, kComponents, 0}, out);
}

bool LjpegTileBandEncoder::encodeBand(const std::uint16_t* rgb, std::uint32_t rows,
                                      const TileStreamSink& sink,
                                      const std::function<void()>& alongside) {
  if (rows == 0 || rows > tileSize_) return false;
  BandResults results;
  results.streams.resize(tilesAcross_);
  results.ready.assign(tilesAcross_, 0);
  WorkerFailure failure;
  // A worker's exception (memory for a tile) stops the band and is thrown again below.
  const auto work = [&](Worker& worker) {
    try {
      for (;;) {
        const std::uint32_t tile = results.nextTile.fetch_add(1);
        if (tile >= tilesAcross_ || results.stop.load()) return;
        std::string stream;
        encodeTile(worker, rgb, rows, tile, stream);
        std::lock_guard lock(results.mutex);
        results.streams[tile] = std::move(stream);
        results.ready[tile] = 1;
        results.changed.notify_all();
      }
    } catch (...) {
      failure.keepCurrent();
      std::lock_guard lock(results.mutex);
      results.stop = true;
      results.changed.notify_all();
    }
  };
  bool ok = true;
  {
    ThreadGroup threads;
    for (auto& worker : workers_)
      if (!threads.start([&] { work(worker); })) break;  // fewer encoders will do
    if (threads.size() == 0) work(workers_.front());     // or this thread alone
    if (alongside) alongside();
    for (std::uint32_t tile = 0; tile < tilesAcross_ && ok; ++tile) {
      std::string stream;
      {
        std::unique_lock lock(results.mutex);
        results.changed.wait(lock, [&] { return results.ready[tile] != 0 || failure.failed(); });
        if (results.ready[tile] == 0) break;
        stream = std::move(results.streams[tile]);
      }
      ok = sink(stream);
    }
    results.stop = true;
  }  // joined here, also when the sink threw
  failure.rethrow();
  return ok;
}

}  // namespace zelvatrin::openengine
