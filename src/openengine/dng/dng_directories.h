#pragma once
// The three directories of the engine's DNG: IFD0 (preview and camera-wide tags), the raw
// image's SubIFD and the EXIF directory copied from the first frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "openengine/dng/dng_writer.h"
#include "openengine/dng/ifd_builder.h"

namespace zelvatrin::openengine {

/// Where the raw image's chunks (strips, or lossless JPEG tiles when tileSize > 0) went.
struct RawChunks {
  const std::vector<std::uint64_t>& offsets;
  const std::vector<std::uint64_t>& sizes;
  std::uint32_t rowsPerChunk;
  std::uint32_t tileSize = 0;
};

/// The directories, ready to serialise once their offsets are known.
struct DirectorySet {
  std::optional<IfdBuilder> exif;
  IfdBuilder raw;
  IfdBuilder ifd0Base;

  /// IFD0 with its pointers to the EXIF directory and the raw SubIFD filled in.
  IfdBuilder ifd0(std::uint64_t exifOffset, std::uint64_t rawOffset) const;
};

/// Builds the directories for `description`, the raw `chunks` and the preview pixels
/// stored at `previewOffset`.
DirectorySet buildDirectories(const DngDescription& description, const RawChunks& chunks,
                              const PreviewBuilder& preview, std::uint64_t previewOffset);

/// The EXIF directory from copied entries: pointer entries and entries whose size does not
/// match their type and count are left out, repeated tags keep their first entry.
std::optional<IfdBuilder> buildExifDirectory(const std::vector<CopiedEntry>& entries);

}  // namespace zelvatrin::openengine
