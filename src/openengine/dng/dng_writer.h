#pragma once
// Streams a merged image into a DNG: a 3-sample 16-bit LinearRaw image in a SubIFD,
// black already subtracted, with a small 8-bit RGB thumbnail as IFD0 (so the file reads as
// a finished merge), a larger JPEG preview in a second SubIFD, and the first frame's EXIF
// and maker note.
//
// Layout: header, the raw image data as it arrives, then the thumbnail pixels, the JPEG
// preview, the EXIF directory, the raw and preview directories and IFD0; the header's IFD0
// offset is patched last. The
// raw data goes out in chunks recorded with their offsets, so compressed tiles written
// in order by one writer fit the same layout.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "openengine/dng/file_sink.h"
#include "openengine/dng/ljpeg_tile_band.h"
#include "openengine/dng/preview.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Everything the DNG says about the image besides its pixels.
struct DngDescription {
  std::string make;
  std::string model;
  std::string uniqueModel;
  std::string software;
  std::uint16_t orientation = 1;
  std::array<std::int32_t, 9> colorMatrix1{};  // light A, times 10000
  std::array<std::int32_t, 9> colorMatrix2{};  // D65, times 10000
  std::array<double, 3> asShotNeutral{1.0, 1.0, 1.0};
  std::array<std::uint32_t, 3> whiteLevel{65535, 65535, 65535};  // R, G, B in stored units
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  CropArea defaultCrop;  // in output pixels; zero width = whole image
  std::vector<CopiedEntry> exifEntries;
  std::uint32_t tileSize = kDefaultTileSize;  // lossless JPEG tiles; 0 = uncompressed strips
};

/// Rows per uncompressed strip of the raw image.
inline constexpr std::uint32_t kRowsPerStrip = 16;

/// Writes one DNG; every step returns false after a failure, errorCode() tells why.
class DngWriter {
 public:
  /// A writer whose tiles are encoded on `pool`.
  explicit DngWriter(WorkerPool& pool) : pool_(pool) {}

  /// Creates the file and writes the header.
  bool open(const std::string& utf8Path, const DngDescription& description);
  /// Appends the next `rows` rows of interleaved RGB (width * 3 values per row).
  /// `alongside`, when given, runs once on the calling thread during the call, while the
  /// tile encoders work on these rows when they complete a band (so it must not touch them).
  bool writeRows(const std::uint16_t* rgb, std::uint32_t rows,
                 const std::function<void()>& alongside = {});
  /// Writes the preview and the directories, then flushes and closes the file.
  bool finish();
  /// The errno-style code of the first failure.
  int errorCode() const { return sink_.errorCode(); }

 private:
  bool writeChunkBytes(const std::string& bytes, std::uint32_t rows);
  bool writeTiledRows(const std::uint16_t* rgb, std::uint32_t rows,
                      std::function<void()> alongside);
  bool encodeBand(const std::uint16_t* rgb, std::uint32_t rows,
                  const std::function<void()>& alongside = {});
  bool writeDirectories();

  WorkerPool& pool_;
  FileSink sink_;
  DngDescription description_;
  std::optional<PreviewBuilder> preview_;
  std::uint32_t rowsWritten_ = 0;
  std::vector<std::uint64_t> chunkOffsets_;
  std::vector<std::uint64_t> chunkSizes_;
  std::optional<LjpegTileBandEncoder> tiles_;
  std::vector<std::uint16_t> band_;  // rows waiting for a complete band of tiles
  std::uint32_t bandRows_ = 0;
};

}  // namespace zelvatrin::openengine
