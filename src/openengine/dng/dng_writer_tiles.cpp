// The lossless JPEG side of DngWriter: rows are gathered into bands one tile high, each
// band is encoded into tiles on the encoder threads and the tiles follow one another in
// the file in TIFF order (left to right, then band by band).
#include <algorithm>
#include <cerrno>
#include <utility>

#include "openengine/dng/dng_writer.h"

namespace zelvatrin::openengine {

bool DngWriter::encodeBand(const std::uint16_t* rgb, std::uint32_t rows,
                           const std::function<void()>& alongside) {
  if (rowsWritten_ + rows > description_.height) return sink_.failWith(EINVAL);
  // The preview takes the band while the encoders work on it: it only reads the rows.
  const bool ok = tiles_->encodeBand(
      rgb, rows,
      [this](const std::string& stream) {
        chunkOffsets_.push_back(sink_.position());
        chunkSizes_.push_back(stream.size());
        return sink_.write(stream);
      },
      [&] {
        preview_->addRows(rgb, rows);
        if (alongside) alongside();
      });
  if (!ok) return false;
  rowsWritten_ += rows;
  bandRows_ = 0;
  return true;
}

bool DngWriter::writeTiledRows(const std::uint16_t* rgb, std::uint32_t rows,
                               std::function<void()> alongside) {
  const std::uint32_t tileRows = description_.tileSize;
  const std::size_t rowValues = std::size_t{description_.width} * 3;
  // The caller's work runs beside the first band encoded, or at the end when none is.
  while (rows > 0) {
    // Whole bands straight from the caller's rows; the rest waits in band_.
    if (bandRows_ == 0 && rows >= tileRows) {
      if (!encodeBand(rgb, tileRows, std::exchange(alongside, {}))) return false;
      rgb += tileRows * rowValues;
      rows -= tileRows;
      continue;
    }
    band_.resize(tileRows * rowValues);
    const std::uint32_t take = std::min(rows, tileRows - bandRows_);
    std::copy(rgb, rgb + take * rowValues, band_.data() + bandRows_ * rowValues);
    bandRows_ += take;
    rgb += take * rowValues;
    rows -= take;
    if (bandRows_ == tileRows && !encodeBand(band_.data(), tileRows, std::exchange(alongside, {})))
      return false;
  }
  if (alongside) alongside();
  return true;
}

}  // namespace zelvatrin::openengine
