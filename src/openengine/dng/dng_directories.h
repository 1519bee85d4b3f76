#pragma once
// The directories of the engine's DNG: IFD0 (thumbnail and camera-wide tags), the raw
// image's SubIFD, the JPEG preview's SubIFD and the EXIF directory copied from the first
// frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "openengine/dng/dng_writer.h"
#include "tiff/ifd_writer.h"

namespace zelvatrin::openengine {

/// Where the raw image's chunks (strips, or lossless JPEG tiles when tileSize > 0) went.
struct RawChunks {
  const std::vector<std::uint64_t>& offsets;
  const std::vector<std::uint64_t>& sizes;
  std::uint32_t rowsPerChunk;
  std::uint32_t tileSize = 0;
};

/// Where the previews went: the thumbnail's RGB bytes and the JPEG preview's stream.
struct PreviewPlacement {
  std::uint64_t thumbnailOffset = 0;
  std::uint64_t jpegOffset = 0;
  std::uint64_t jpegSize = 0;
};

/// The directories, ready to serialise once their offsets are known.
struct DirectorySet {
  std::optional<tiff::IfdWriter> exif;
  tiff::IfdWriter raw;
  tiff::IfdWriter preview;
  tiff::IfdWriter ifd0Base;

  /// IFD0 with its pointers to the EXIF directory and the two SubIFDs filled in.
  tiff::IfdWriter ifd0(std::uint64_t exifOffset, std::uint64_t rawOffset,
                       std::uint64_t previewOffset) const;
};

/// Builds the directories for `description`, the raw `chunks` and the previews of
/// `preview` placed as `placement` says.
DirectorySet buildDirectories(const DngDescription& description, const RawChunks& chunks,
                              const PreviewBuilder& preview, const PreviewPlacement& placement);

/// The EXIF directory from copied entries: pointer entries, entries whose size does not
/// match their type and count, and entries that describe the frame's raw layout (its pixel
/// dimensions and colour filter) are left out; repeated tags keep their first entry; the
/// maker note loses its raw-layout entries (maker_note_cleanup.h).
std::optional<tiff::IfdWriter> buildExifDirectory(const std::vector<CopiedEntry>& entries);

}  // namespace zelvatrin::openengine
