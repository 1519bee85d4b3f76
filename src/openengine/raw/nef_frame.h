#pragma once
// One decoded NEF frame as the open engine sees it: the raw CFA samples of the primary
// raw image plus the metadata the merge and the DNG writer need.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "nef_metadata/maker_note_records.h"

namespace zelvatrin::openengine {

/// Raw samples of one colour-filter-array image, row-major, RGGB at (0, 0).
struct CfaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples;  // width * height values
};

// The maker-note records the engine keeps, as the NEF metadata layer decodes them.
using nef_metadata::BurstRecord;
using nef_metadata::CropArea;

/// One TIFF entry copied for re-writing elsewhere; `value` holds count * type size bytes,
/// already converted to little-endian element by element (UNDEFINED/BYTE/ASCII as stored).
struct CopiedEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;
};

/// Everything the engine takes from one frame.
struct NefFrame {
  std::string make;               // IFD0 271
  std::string model;              // IFD0 272
  std::uint16_t orientation = 1;  // IFD0 274
  std::uint32_t bitsPerSample = 14;
  std::uint32_t compression = 0;              // the raw image's TIFF tag 259
  CfaImage cfa;                               // the primary raw image, uncropped
  std::array<std::uint16_t, 4> blackLevel{};  // R, G1, G2, B in the image's own units
  double whiteBalanceRed = 1.0;               // 0x000C multipliers (green = 1)
  double whiteBalanceBlue = 1.0;
  CropArea crop;
  BurstRecord burst;
  std::vector<CopiedEntry> exifEntries;  // the EXIF IFD, maker note included
};

/// What reading a frame's metadata or decoding its image came to.
struct FrameReadResult {
  bool ok = false;
  std::string error;  // one line naming the file and the reason when !ok
};

/// Whether a read copies the EXIF entries into the frame; they are checked against the
/// reader's limits either way.
enum class ExifCopy { Keep, CheckOnly };

/// Reads the metadata of the frame at `utf8Path` into `frame` (no image data). The file is
/// read only as far as its directories reach, within the reader's limits.
FrameReadResult readNefMetadata(const std::string& utf8Path, NefFrame& frame,
                                ExifCopy exif = ExifCopy::Keep);

/// Lets a caller follow a decode row by row and end it early: a 45-megapixel frame takes
/// most of a second, too long to make a cancelled merge wait for.
struct DecodeWatch {
  const std::atomic<bool>* stop = nullptr;            // when true, the decode ends unfinished
  std::atomic<std::uint64_t>* rowsDecoded = nullptr;  // advanced as rows are decoded
};

/// Counts one decoded row; false when the watcher asks the decode to stop.
inline bool reportRow(const DecodeWatch& watch, std::uint32_t /*row*/) {
  if (watch.rowsDecoded != nullptr) watch.rowsDecoded->fetch_add(1, std::memory_order_relaxed);
  return watch.stop == nullptr || !watch.stop->load(std::memory_order_relaxed);
}

/// The error text of a decode that `DecodeWatch::stop` ended.
inline constexpr const char* kDecodeStopped = "decoding stopped";

/// Reads metadata and decodes the primary raw image (lossless 12/14-bit or packed 14-bit);
/// refuses high-efficiency and every other compression with a clear error. Of the file only
/// its metadata and the raw strip are read, whatever follows them.
FrameReadResult readNefFrame(const std::string& utf8Path, NefFrame& frame,
                             const DecodeWatch& watch = {});

}  // namespace zelvatrin::openengine
