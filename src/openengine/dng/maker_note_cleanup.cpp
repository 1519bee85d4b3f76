#include "openengine/dng/maker_note_cleanup.h"

#include <algorithm>

#include "nef_metadata/maker_note_header.h"
#include "tiff/ifd_writer.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine {
namespace {

bool isRawLayoutTag(std::uint32_t tag) {
  return std::find(std::begin(kRawLayoutMakerNoteTags), std::end(kRawLayoutMakerNoteTags), tag) !=
         std::end(kRawLayoutMakerNoteTags);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> makerNoteWithoutRawLayout(
    const std::vector<std::uint8_t>& note) {
  const nef_metadata::MakerNoteHeader header =
      nef_metadata::recogniseMakerNote(tiff::ByteView(note.data(), note.size()));
  if (header.kind != nef_metadata::MakerNoteKind::Nikon) return std::nullopt;
  const tiff::ByteOrder order = header.order;
  const std::size_t ifd = nef_metadata::kEmbeddedTiffOffset + std::size_t{header.firstIfd};
  tiff::MemorySource source(tiff::ByteView(note.data(), note.size()));
  // The count field holds at most 65535 entries; all must be there with the next link.
  constexpr tiff::DirectoryLimits kWholeDirectory{0, 0xFFFF, true};
  const tiff::DirectoryRead read = tiff::readDirectory(source, ifd, order, kWholeDirectory);
  if (read.fault != tiff::DirectoryFault::None) return std::nullopt;
  const std::size_t entries = ifd + 2;

  // Entries are moved up over the dropped ones in place; the out-of-line values keep their
  // offsets, so only the count and the next-directory offset move.
  std::vector<std::uint8_t> out = note;
  std::uint32_t kept = 0;
  for (const tiff::IfdEntry& entry : read.entries) {
    if (isRawLayoutTag(entry.tag)) continue;
    std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(entry.entryOffset), 12,
                out.begin() + static_cast<std::ptrdiff_t>(entries + std::size_t{kept} * 12));
    ++kept;
  }
  const std::size_t nextFrom = entries + std::size_t{read.entryCount} * 12;
  tiff::storeUnsigned(out.data() + ifd, kept, 2, order);
  tiff::storeUnsigned(out.data() + entries + std::size_t{kept} * 12, read.nextOffset, 4, order);
  // The freed entry slots are zeroed rather than left as stale copies.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(entries + std::size_t{kept} * 12 + 4),
            out.begin() + static_cast<std::ptrdiff_t>(nextFrom + 4), std::uint8_t{0});
  return out;
}

}  // namespace zelvatrin::openengine
