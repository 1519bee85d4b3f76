/*
 * Builds the TIFF directories of a DNG: the raw image, which is tiled or striped according to
 * RawChunks; a JPEG preview; IFD0 with an uncompressed thumbnail and the camera and colour tags;
 * and an optional EXIF directory copied from a source frame. buildDirectories needs every data
 * offset and size up front, because each directory records them as it is built. The pointers from
 * IFD0 to the raw and preview directories and to EXIF are added later by DirectorySet::ifd0, once
 * the offsets of those directories are known.
 */
#include "openengine/dng/dng_directories.h"

#include <cmath>
#include <set>

#include "openengine/dng/maker_note_cleanup.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine {
namespace {

// EXIF entries that point at other directories of the source file: meaningless here.
constexpr std::uint16_t kExifPointerTags[] = {0x8769, 0x8825, 0xA005, 0x014A};
// EXIF entries about the frame's own pixels (PixelXDimension, PixelYDimension, CFAPattern)
// that the merged image contradicts.
constexpr std::uint16_t kFrameLayoutTags[] = {0xA002, 0xA003, 0xA302};

std::vector<std::uint32_t> narrow(const std::vector<std::uint64_t>& values) {
  return {values.begin(), values.end()};  // offsets checked against 4 GiB by the writer
}

std::vector<std::int64_t> matrixValues(const std::array<std::int32_t, 9>& matrix) {
  return {matrix.begin(), matrix.end()};
}

// The main-image directory: three 16-bit samples per pixel, LinearRaw, laid out as square tiles
// when chunks.tileSize is positive and as strips otherwise.
tiff::IfdWriter rawDirectory(const DngDescription& d, const RawChunks& chunks) {
  tiff::IfdWriter ifd;
  ifd.addLongs(254, {0});  // NewSubfileType: the main image
  ifd.addLongs(256, {d.width});
  ifd.addLongs(257, {d.height});
  ifd.addShorts(258, {16, 16, 16});
  ifd.addShorts(259, {chunks.tileSize > 0 ? 7u : 1u});  // lossless JPEG or uncompressed
  ifd.addShorts(262, {34892});                          // LinearRaw
  ifd.addShorts(277, {3});
  // Tiles get TileWidth and TileLength equal to tileSize plus one offset and size per tile; strips
  // get one offset and size per strip, with rowsPerChunk rows each.
  if (chunks.tileSize > 0) {
    ifd.addLongs(322, {chunks.tileSize});
    ifd.addLongs(323, {chunks.tileSize});
    ifd.addLongs(324, narrow(chunks.offsets));
    ifd.addLongs(325, narrow(chunks.sizes));
  } else {
    ifd.addLongs(273, narrow(chunks.offsets));
    ifd.addLongs(278, {chunks.rowsPerChunk});
    ifd.addLongs(279, narrow(chunks.sizes));
  }
  // Chunky sample order, unsigned integer samples, and a 1×1 black-level pattern, so the one level
  // per sample below applies to every pixel.
  ifd.addShorts(284, {1});
  ifd.addShorts(339, {1, 1, 1});
  ifd.addShorts(50713, {1, 1});
  // Black is subtracted in the merge: several readers mishandle a black level on
  // 3-sample LinearRaw data, so the file says 0.
  ifd.addLongs(50714, {0, 0, 0});
  ifd.addLongs(50717, {d.whiteLevel[0], d.whiteLevel[1], d.whiteLevel[2]});
  // The DNG default crop is used only when both of its sides are positive; otherwise the crop is
  // the whole image at origin 0.
  const bool cropped = d.defaultCrop.width > 0 && d.defaultCrop.height > 0;
  ifd.addLongs(50719, {cropped ? d.defaultCrop.left : 0, cropped ? d.defaultCrop.top : 0});
  ifd.addLongs(
      50720, {cropped ? d.defaultCrop.width : d.width, cropped ? d.defaultCrop.height : d.height});
  return ifd;
}

// The tags every preview IFD shares: what rendered it and in which colour space.
void addPreviewTags(tiff::IfdWriter& ifd, const DngDescription& d) {
  ifd.addAscii(50966, d.software);  // PreviewApplicationName: what wrote the file
  ifd.addLongs(50970, {2});         // PreviewColorSpace: sRGB
}

// Describes the preview JPEG, stored at placement.jpegOffset as one strip that is
// placement.jpegSize bytes long and covers the preview's full height.
tiff::IfdWriter jpegPreviewDirectory(const DngDescription& d, const PreviewBuilder& preview,
                                     const PreviewPlacement& placement) {
  tiff::IfdWriter ifd;
  ifd.addLongs(254, {1});  // NewSubfileType: reduced-resolution preview
  ifd.addLongs(256, {preview.preview().width});
  ifd.addLongs(257, {preview.preview().height});
  ifd.addShorts(258, {8, 8, 8});
  ifd.addShorts(259, {7});  // JPEG
  ifd.addShorts(262, {6});  // YCbCr
  ifd.addLongs(273, {static_cast<std::uint32_t>(placement.jpegOffset)});
  ifd.addShorts(277, {3});
  ifd.addLongs(278, {preview.preview().height});
  ifd.addLongs(279, {static_cast<std::uint32_t>(placement.jpegSize)});
  ifd.addShorts(284, {1});
  ifd.addShorts(530, {1, 1});  // YCbCrSubSampling: the encoder keeps full chroma
  addPreviewTags(ifd, d);
  return ifd;
}

// IFD0 holds the thumbnail as one uncompressed 8-bit RGB strip, together with the camera names,
// orientation, DNG version tags and colour calibration.
tiff::IfdWriter ifd0Directory(const DngDescription& d, const PreviewBuilder& preview,
                              std::uint64_t thumbnailOffset) {
  const RgbPicture& thumbnail = preview.thumbnail();
  tiff::IfdWriter ifd;
  ifd.addLongs(254, {1});  // NewSubfileType: reduced-resolution preview
  ifd.addLongs(256, {thumbnail.width});
  ifd.addLongs(257, {thumbnail.height});
  ifd.addShorts(258, {8, 8, 8});
  ifd.addShorts(259, {1});
  ifd.addShorts(262, {2});  // RGB
  ifd.addAscii(271, d.make);
  ifd.addAscii(272, d.model);
  ifd.addLongs(273, {static_cast<std::uint32_t>(thumbnailOffset)});
  ifd.addShorts(274, {d.orientation});
  ifd.addShorts(277, {3});
  ifd.addLongs(278, {thumbnail.height});
  ifd.addLongs(279, {static_cast<std::uint32_t>(thumbnail.pixels.size())});
  ifd.addShorts(284, {1});
  ifd.addAscii(305, d.software);
  ifd.addBytes(50706, {1, 4, 0, 0});
  ifd.addBytes(50707, {1, 1, 0, 0});
  ifd.addAscii(50708, d.uniqueModel);
  // Signed rationals over 10000, so a matrix entry of 12345 stands for 1.2345.
  ifd.addRationals(50721, matrixValues(d.colorMatrix1), 10000, true);
  ifd.addRationals(50722, matrixValues(d.colorMatrix2), 10000, true);
  std::vector<std::int64_t> neutral;
  // Neutral values are rounded to millionths and written as unsigned rationals; for example, 0.5
  // becomes 500000/1000000.
  for (const double n : d.asShotNeutral) neutral.push_back(std::llround(n * 1000000.0));
  ifd.addRationals(50728, neutral, 1000000, false);
  ifd.addRationals(50730, {0}, 1, true);  // BaselineExposure
  ifd.addShorts(50778, {17});             // CalibrationIlluminant1: standard light A
  ifd.addShorts(50779, {21});             // CalibrationIlluminant2: D65
  addPreviewTags(ifd, d);
  return ifd;
}

// Besides the excluded tags, an entry must have a known non-IFD type, a non-zero count, and
// exactly count × type-size value bytes; a SHORT with count 3 needs 6 bytes.
bool isCopyable(const CopiedEntry& entry) {
  for (const auto tag : kExifPointerTags)
    if (entry.tag == tag) return false;
  for (const auto tag : kFrameLayoutTags)
    if (entry.tag == tag) return false;
  const std::uint32_t size = tiff::typeSize(entry.type);
  return entry.type != tiff::kTypeIfd && size != 0 && entry.count > 0 &&
         entry.value.size() == std::uint64_t{entry.count} * size;
}

}  // namespace

// The first copyable entry of each tag wins and later ones are skipped. Returns no directory when
// nothing was copied, and DirectorySet::ifd0 then leaves out the EXIF pointer.
std::optional<tiff::IfdWriter> buildExifDirectory(const std::vector<CopiedEntry>& entries) {
  tiff::IfdWriter ifd;
  std::set<std::uint16_t> seen;
  for (const auto& entry : entries) {
    if (!isCopyable(entry) || seen.count(entry.tag) > 0) continue;
    std::vector<std::uint8_t> value = entry.value;
    if (entry.tag == tiff::kMakerNote) {
      auto cleaned = makerNoteWithoutRawLayout(entry.value);
      // A maker note the cleanup cannot handle is dropped and its tag is not marked as seen, so a
      // later MakerNote entry is still tried.
      if (!cleaned) continue;
      value = std::move(*cleaned);
    }
    seen.insert(entry.tag);
    // The count is recomputed from the value's size, because the cleaned maker note can differ in
    // length from the original.
    ifd.add(entry.tag, entry.type,
            static_cast<std::uint32_t>(value.size() / tiff::typeSize(entry.type)),
            std::string(value.begin(), value.end()));
  }
  if (seen.empty()) return std::nullopt;
  return ifd;
}

// Starts from a copy of the stored IFD0 so it can be rebuilt with new offsets. SubIFDs (330) lists
// the raw directory before the preview, and ExifIFD (34665) is added only when an EXIF directory
// exists.
tiff::IfdWriter DirectorySet::ifd0(std::uint64_t exifOffset, std::uint64_t rawOffset,
                                   std::uint64_t previewOffset) const {
  tiff::IfdWriter ifd = ifd0Base;
  ifd.addLongs(330,
               {static_cast<std::uint32_t>(rawOffset), static_cast<std::uint32_t>(previewOffset)});
  if (exif) ifd.addLongs(34665, {static_cast<std::uint32_t>(exifOffset)});
  return ifd;
}

// Every offset in chunks and placement must be final before this call, since each directory stores
// those offsets as it is built.
DirectorySet buildDirectories(const DngDescription& description, const RawChunks& chunks,
                              const PreviewBuilder& preview, const PreviewPlacement& placement) {
  return {buildExifDirectory(description.exifEntries), rawDirectory(description, chunks),
          jpegPreviewDirectory(description, preview, placement),
          ifd0Directory(description, preview, placement.thumbnailOffset)};
}

}  // namespace zelvatrin::openengine
