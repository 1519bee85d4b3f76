/*
 * Encodes one band of tile rows as lossless JPEG tiles in parallel. encodeBand starts a pool task
 * per tile. Each task borrows a Worker (an encoder and a padding buffer) from a mutex-guarded idle
 * list, writes its tile into its own slot of the stream vector and returns the Worker. Meanwhile
 * the calling thread runs `alongside`, then takes the tiles in index order and passes each one to
 * the sink. Workers outlive the band, so their scratch buffers are reused from band to band.
 */
#include "openengine/dng/ljpeg_tile_band.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "openengine/parallel/ordered_stream.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::uint32_t kComponents = 3;
// The writer only waits for tiles; it has nothing to do meanwhile.
constexpr std::chrono::milliseconds kTileWait{1000};

}  // namespace

std::uint32_t chooseTileSize(std::uint32_t width, std::uint32_t height, std::uint32_t largest) {
  const auto padded = [&](std::uint64_t side) {
    return ((width + side - 1) / side) * side * (((height + side - 1) / side) * side);
  };
  // For a 300 × 300 image and largest 256, sides 256 down to 176 pad to at least 352 per dimension
  // and 160 first reaches 320, the minimum; 80 and 64 also give 320 but do not win the strict
  // comparison, so 160 is returned.
  std::uint32_t best = std::max<std::uint32_t>(16, largest / 16 * 16);
  for (std::uint32_t side = best; side >= 64; side -= 16)
    if (padded(side) < padded(best)) best = side;
  return best;
}

// Tiles across is the width divided by the tile side, rounded up.
LjpegTileBandEncoder::LjpegTileBandEncoder(std::uint32_t width, std::uint32_t tileSize,
                                           WorkerPool& pool)
    : width_(width),
      tileSize_(tileSize),
      tilesAcross_((width + tileSize - 1) / tileSize),
      pool_(pool) {}

std::unique_ptr<LjpegTileBandEncoder::Worker> LjpegTileBandEncoder::takeWorker() {
  {
    std::lock_guard lock(idleMutex_);
    // The lock is held only to pop the list; a new Worker is built outside it when every existing
    // one is busy.
    if (!idle_.empty()) {
      auto worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  return std::make_unique<Worker>();
}

void LjpegTileBandEncoder::giveBack(std::unique_ptr<Worker> worker) {
  std::lock_guard lock(idleMutex_);
  idle_.push_back(std::move(worker));
}

void LjpegTileBandEncoder::encodeTile(Worker& worker, const std::uint16_t* rgb, std::uint32_t rows,
                                      std::uint32_t tile, std::string& out) {
  const std::size_t stride = std::size_t{width_} * kComponents;
  const std::uint32_t left = tile * tileSize_;
  // The last tile in a row may be narrower: width 300 with side 256 gives tile 1 columns 256 to
  // 299, so 44 columns.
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
    // Rows past `rows` reuse the band's last row, and columns past `columns` copy the last pixel,
    // so the padding predicts to zero differences.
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
  // A band must hold between 1 and tileSize rows.
  if (rows == 0 || rows > tileSize_) return false;
  std::vector<std::string> streams(tilesAcross_);
  // Every tile of the band at once; a worker's exception (memory for a tile) stops the
  // band and is thrown again below.
  OrderedStream tiles(pool_, {tilesAcross_, tilesAcross_, tilesAcross_},
                      [&](std::size_t tile, const std::atomic<bool>&) {
                        auto worker = takeWorker();
                        encodeTile(*worker, rgb, rows, static_cast<std::uint32_t>(tile),
                                   streams[tile]);
                        giveBack(std::move(worker));
                        return true;
                      });
  if (alongside) alongside();
  bool ok = true;
  for (std::uint32_t tile = 0; tile < tilesAcross_ && ok; ++tile) {
    if (tiles.await(tile, kTileWait, {}) != OrderedStream::Wait::kReady) break;
    // Moving the stream out of its slot lets each tile's bytes be freed once written rather than
    // at the end of the band.
    const std::string stream = std::move(streams[tile]);
    // The first refusal from the sink ends the loop and is returned as false.
    ok = sink(stream);
    tiles.release(tile);
  }
  tiles.finish();  // also when the sink threw: the destructor waits for the encoders
  return ok;
}

}  // namespace zelvatrin::openengine
