/*
 * Implements DngWriter's file side. open() settles the tile size, builds the preview builder and,
 * when tiled, the tile encoder, then writes an 8-byte "II" header whose IFD0 offset stays zero. In
 * strip mode, writeRows() cuts rows into 16-row strips, records each strip's offset and size, and
 * feeds every row to the preview. finish() encodes any partial band, requires exactly height rows,
 * then appends the previews and directories and patches the header. The sink keeps its first
 * error, so later writes and the patch fail with it.
 */
#include "openengine/dng/dng_writer.h"

#include <cerrno>

#include "openengine/dng/baseline_jpeg.h"
#include "openengine/dng/dng_directories.h"

namespace zelvatrin::openengine {
namespace {

constexpr int kPreviewJpegQuality = 90;

// TIFF offsets must be even, so one zero byte is added when the position is odd.
bool padToEven(FileSink& sink) {
  return (sink.position() & 1) == 0 || sink.write(std::string_view("\0", 1));
}

}  // namespace

bool DngWriter::open(const std::string& utf8Path, const DngDescription& description) {
  description_ = description;
  if (description.tileSize > 0)
    description_.tileSize =
        chooseTileSize(description.width, description.height, description.tileSize);
  preview_.emplace(description.width, description.height, description.defaultCrop,
                   makePreviewColour(description.colorMatrix2, description.asShotNeutral,
                                     description.whiteLevel));
  if (description.tileSize > 0) {
    tiles_.emplace(description.width, description_.tileSize, pool_);
  }
  if (!sink_.open(utf8Path)) return false;
  // "II", 42, IFD0 offset patched by finish().
  return sink_.write(std::string_view("II\x2A\0\0\0\0\0", 8));
}

bool DngWriter::writeRows(const std::uint16_t* rgb, std::uint32_t rows,
                          const std::function<void()>& alongside) {
  if (tiles_) return writeTiledRows(rgb, rows, alongside);
  if (alongside) alongside();
  std::uint32_t done = 0;
  while (done < rows) {
    // Uncompressed strips are kRowsPerStrip rows; a strip may arrive over several calls.
    const std::uint32_t inStrip = rowsWritten_ % kRowsPerStrip;
    const std::uint32_t take = std::min(rows - done, kRowsPerStrip - inStrip);
    const std::size_t values = std::size_t{take} * description_.width * 3;
    const std::uint16_t* source = rgb + std::size_t{done} * description_.width * 3;
    std::string bytes;
    bytes.reserve(values * 2);
    for (std::size_t i = 0; i < values; ++i) tiff::appendUnsigned(bytes, source[i], 2);
    // Only a fresh strip gets a new offset entry; rows that continue a strip grow the last size
    // instead.
    if (inStrip == 0) {
      chunkOffsets_.push_back(sink_.position());
      chunkSizes_.push_back(0);
    }
    if (!writeChunkBytes(bytes, take)) return false;
    preview_->addRows(source, take);
    done += take;
  }
  return true;
}

bool DngWriter::writeChunkBytes(const std::string& bytes, std::uint32_t rows) {
  // Rows past the declared height fail with EINVAL before anything is written.
  if (rowsWritten_ + rows > description_.height) return sink_.failWith(EINVAL);
  if (!sink_.write(bytes)) return false;
  chunkSizes_.back() += bytes.size();
  rowsWritten_ += rows;
  return true;
}

bool DngWriter::finish() {
  if (errorCode() != 0) return false;
  // A tiled image whose height is not a multiple of the tile size still holds rows in band_; they
  // are encoded here as a short last band.
  if (tiles_ && bandRows_ > 0 && !encodeBand(band_.data(), bandRows_)) return false;
  if (rowsWritten_ != description_.height) return sink_.failWith(EINVAL);
  preview_->finish();
  return writeDirectories() && sink_.close();
}

bool DngWriter::writeDirectories() {
  PreviewPlacement placement;
  // The write results here are ignored; a failure still sticks in the sink, so the final patch
  // returns false.
  padToEven(sink_);
  placement.thumbnailOffset = sink_.position();
  sink_.write(preview_->thumbnail().pixels);
  padToEven(sink_);
  const RgbPicture& picture = preview_->preview();
  const std::string jpeg =
      encodeBaselineJpeg(reinterpret_cast<const std::uint8_t*>(picture.pixels.data()),
                         picture.width, picture.height, kPreviewJpegQuality);
  placement.jpegOffset = sink_.position();
  placement.jpegSize = jpeg.size();
  sink_.write(jpeg);
  padToEven(sink_);

  const RawChunks chunks{chunkOffsets_, chunkSizes_, kRowsPerStrip,
                         tiles_ ? description_.tileSize : 0};
  DirectorySet set = buildDirectories(description_, chunks, *preview_, placement);
  const std::uint64_t exifOffset = sink_.position();
  // The directories are written back to back in this order, so each offset is the previous one
  // plus its size. Without EXIF, the raw directory starts at exifOffset.
  const std::uint64_t rawOffset = exifOffset + (set.exif ? set.exif->size() : 0);
  const std::uint64_t previewOffset = rawOffset + set.raw.size();
  const std::uint64_t ifd0Offset = previewOffset + set.preview.size();
  const tiff::IfdWriter ifd0 = set.ifd0(exifOffset, rawOffset, previewOffset);
  // Classic TIFF offsets end at 4 GiB.
  if (ifd0Offset + ifd0.size() > 0xFFFFFFFFu) return sink_.failWith(EFBIG);
  if (set.exif) sink_.write(set.exif->serialize(exifOffset));
  sink_.write(set.raw.serialize(rawOffset));
  sink_.write(set.preview.serialize(previewOffset));
  sink_.write(ifd0.serialize(ifd0Offset));
  std::string header;
  tiff::appendUnsigned(header, ifd0Offset, 4);
  return sink_.patch(4, header);
}

}  // namespace zelvatrin::openengine
