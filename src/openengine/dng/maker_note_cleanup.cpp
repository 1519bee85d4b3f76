#include "openengine/dng/maker_note_cleanup.h"

#include <algorithm>
#include <cstring>

namespace zelvatrin::openengine {
namespace {

// "Nikon\0", two version bytes and two zero bytes, then a TIFF header.
constexpr std::size_t kTiffStart = 10;

struct Order {
  bool little;
  std::uint32_t read(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) const {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::size_t index = at + static_cast<std::size_t>(little ? bytes - 1 - i : i);
      v = (v << 8) | b[index];
    }
    return v;
  }
  void write(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (little ? i : bytes - 1 - i);
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
  }
};

bool isRawLayoutTag(std::uint32_t tag) {
  return std::find(std::begin(kRawLayoutMakerNoteTags), std::end(kRawLayoutMakerNoteTags), tag) !=
         std::end(kRawLayoutMakerNoteTags);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> makerNoteWithoutRawLayout(const std::vector<std::uint8_t>& note) {
  if (note.size() < kTiffStart + 8 || std::memcmp(note.data(), "Nikon\0", 6) != 0) return std::nullopt;
  const std::uint8_t* header = note.data() + kTiffStart;
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return std::nullopt;
  const Order order{header[0] == 'I'};
  if (order.read(note, kTiffStart + 2, 2) != 42) return std::nullopt;
  const std::size_t ifd = kTiffStart + std::size_t{order.read(note, kTiffStart + 4, 4)};
  if (ifd + 2 > note.size()) return std::nullopt;
  const std::uint32_t count = order.read(note, ifd, 2);
  const std::size_t entries = ifd + 2;
  if (entries + std::size_t{count} * 12 + 4 > note.size()) return std::nullopt;

  // Entries are moved up over the dropped ones in place; the out-of-line values keep their
  // offsets, so only the count and the next-directory offset move.
  std::vector<std::uint8_t> out = note;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t from = entries + std::size_t{i} * 12;
    if (isRawLayoutTag(order.read(note, from, 2))) continue;
    std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(from), 12,
                out.begin() + static_cast<std::ptrdiff_t>(entries + std::size_t{kept} * 12));
    ++kept;
  }
  const std::size_t nextFrom = entries + std::size_t{count} * 12;
  const std::uint32_t next = order.read(note, nextFrom, 4);
  order.write(out, ifd, kept, 2);
  order.write(out, entries + std::size_t{kept} * 12, next, 4);
  // The freed entry slots are zeroed rather than left as stale copies.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(entries + std::size_t{kept} * 12 + 4),
            out.begin() + static_cast<std::ptrdiff_t>(nextFrom + 4), std::uint8_t{0});
  return out;
}

}  // namespace zelvatrin::openengine
