#pragma once
// A small reader for the engine's own DNG output, for tests, on the TIFF layer's reader:
// the directories as tag -> entry maps, the raw samples (uncompressed strips or lossless
// JPEG tiles through the test decoder) and the preview pixels.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelvatrin::openengine::testing {

/// One entry with its value bytes.
struct ReadEntry {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::string value;
};

/// One directory.
struct ReadIfd {
  std::map<std::uint16_t, ReadEntry> entries;
  bool has(std::uint16_t tag) const { return entries.count(tag) != 0; }
  /// The entry's BYTE/SHORT/LONG values (rationals as numerators), empty when absent.
  std::vector<std::int64_t> numbers(std::uint16_t tag) const;
  /// The entry's ASCII text without its NUL.
  std::string text(std::uint16_t tag) const;
};

/// The parsed file; `error` says what was wrong when !ok.
struct ReadDng {
  bool ok = false;
  std::string error;
  ReadIfd ifd0;
  ReadIfd raw;
  ReadIfd exif;
  ReadIfd preview;                        // the second SubIFD, when there is one
  std::vector<std::uint16_t> rawSamples;  // interleaved RGB of the SubIFD image
  std::string previewPixels;              // IFD0's uncompressed thumbnail
  std::string previewJpeg;                // the preview SubIFD's stream
};

/// Parses little-endian DNG bytes as the engine writes them (uncompressed strips or
/// lossless JPEG tiles).
ReadDng readDng(const std::string& bytes);

/// The raw image of a DNG and how it was stored.
struct DngRawImage {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0, compression = 0, tileWidth = 0;
  std::vector<std::uint16_t> rgb;  // width * height * 3
};

/// Reads the raw image of the DNG file at `path`; ok = false with a reason otherwise.
DngRawImage readDngRawImage(const std::string& path);

}  // namespace zelvatrin::openengine::testing
