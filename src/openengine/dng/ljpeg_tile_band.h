#pragma once
// Turns the raw image, one band of tile rows at a time, into lossless JPEG tiles: the
// pool's workers encode tiles, each with an encoder of its own while it works, while the
// calling thread hands the finished streams to the file in tile order. Edge tiles are
// padded to the full tile size by repeating the last column and row, which costs almost
// nothing after prediction.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "openengine/dng/ljpeg_encoder.h"
#include "openengine/parallel/worker_pool.h"

namespace zelvatrin::openengine {

/// Side of the square tiles: a multiple of 16 as TIFF asks, about 384 KiB of samples.
inline constexpr std::uint32_t kDefaultTileSize = 256;

/// The tile side, a multiple of 16 from 64 up to `largest`, that pads a `width` × `height`
/// image least (edge tiles are encoded whole); ties go to the larger side.
std::uint32_t chooseTileSize(std::uint32_t width, std::uint32_t height, std::uint32_t largest);

/// Receives one tile's stream; false stops the encoding (a failed write).
using TileStreamSink = std::function<bool(const std::string& stream)>;

/// Encodes bands of `tileSize` rows of interleaved 3-sample rows into tiles.
class LjpegTileBandEncoder {
 public:
  /// Encodes on `pool`'s workers (with none, on the calling thread) for an image `width`
  /// pixels wide.
  LjpegTileBandEncoder(std::uint32_t width, std::uint32_t tileSize, WorkerPool& pool);

  /// Encodes the tiles of one band of `rows` rows (1..tileSize; fewer only for the last
  /// band) given as `width * 3` values per row; false when the sink refused a tile.
  /// `alongside`, when given, runs on the calling thread while the encoders work.
  bool encodeBand(const std::uint16_t* rgb, std::uint32_t rows, const TileStreamSink& sink,
                  const std::function<void()>& alongside = {});

  /// Tiles across the image.
  std::uint32_t tilesAcross() const { return tilesAcross_; }

 private:
  struct Worker {
    // Predictor 1 (left neighbour): the one DNG writers use and the only one some raw
    // decoders (darktable's) accept.
    LjpegEncoder encoder{LjpegPredictor::kLeft};
    std::vector<std::uint16_t> padded;
  };
  void encodeTile(Worker& worker, const std::uint16_t* rgb, std::uint32_t rows, std::uint32_t tile,
                  std::string& out);
  // An idle encoder (a new one when all are busy), and back once its tile is done.
  std::unique_ptr<Worker> takeWorker();
  void giveBack(std::unique_ptr<Worker> worker);

  std::uint32_t width_;
  std::uint32_t tileSize_;
  std::uint32_t tilesAcross_;
  WorkerPool& pool_;
  std::mutex idleMutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

}  // namespace zelvatrin::openengine
