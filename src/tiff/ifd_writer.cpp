/*
 * Builds one TIFF directory in memory. Each add call stores an entry whose value bytes are already
 * encoded in the writer's byte order, or whose raw 4-byte field is kept as given. serialize lays
 * out the count, the 12-byte entries, the next-directory link, then the values too large for an
 * entry. size() matches a padded serialize(), so callers can plan what follows the directory, and
 * setLong patches entries once later offsets are known.
 */
#include "tiff/ifd_writer.h"

#include <algorithm>

namespace zelvatrin::tiff {

std::string IfdWriter::numbers(const std::vector<std::uint32_t>& values, int bytes) const {
  std::string out;
  for (const std::uint32_t value : values) appendUnsigned(out, value, bytes, order_);
  return out;
}

void IfdWriter::add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes) {
  entries_.push_back({tag, type, count, std::move(bytes), std::nullopt});
}

void IfdWriter::addField(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::uint32_t valueField) {
  entries_.push_back({tag, type, count, {}, valueField});
}

void IfdWriter::addShorts(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  add(tag, kTypeShort, static_cast<std::uint32_t>(values.size()), numbers(values, 2));
}

void IfdWriter::addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  add(tag, kTypeLong, static_cast<std::uint32_t>(values.size()), numbers(values, 4));
}

void IfdWriter::addAscii(std::uint16_t tag, std::string_view text) {
  // The text is cut at its first NUL and one NUL is appended, so "NIKON Z8\0tail" becomes 9 bytes
  // with a count of 9.
  std::string bytes(text.substr(0, text.find('\0')));
  bytes.push_back('\0');
  const auto count = static_cast<std::uint32_t>(bytes.size());
  add(tag, kTypeAscii, count, std::move(bytes));
}

void IfdWriter::addBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values,
                         std::uint16_t type) {
  add(tag, type, static_cast<std::uint32_t>(values.size()),
      std::string(values.begin(), values.end()));
}

void IfdWriter::addRationals(std::uint16_t tag, const std::vector<std::int64_t>& numerators,
                             std::uint32_t denominator, bool isSigned) {
  std::vector<std::uint32_t> pairs;
  for (const auto n : numerators) {
    // A negative numerator keeps its two's-complement low 32 bits: -3 is stored as 0xFFFFFFFD and
    // reads back as -3 as SRATIONAL.
    pairs.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & 0xFFFFFFFFu));
    pairs.push_back(denominator);
  }
  add(tag, isSigned ? kTypeSignedRational : kTypeRational,
      static_cast<std::uint32_t>(numerators.size()), numbers(pairs, 4));
}

void IfdWriter::addRationalPairs(std::uint16_t tag, const std::vector<std::uint32_t>& pairs) {
  // The count is pairs/2, so an odd trailing element is still encoded but not counted.
  add(tag, kTypeRational, static_cast<std::uint32_t>(pairs.size() / 2), numbers(pairs, 4));
}

void IfdWriter::setLong(std::uint16_t tag, std::uint32_t value, std::size_t index) {
  for (Entry& entry : entries_) {
    // Every entry with this tag whose bytes reach element `index` is patched; entries from
    // addField have no bytes and are skipped.
    if (entry.tag != tag || entry.bytes.size() < 4 * (index + 1)) continue;
    std::string encoded;
    appendUnsigned(encoded, value, 4, order_);
    entry.bytes.replace(4 * index, 4, encoded);
  }
}

bool IfdWriter::has(std::uint16_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.tag == tag; });
}

std::uint64_t IfdWriter::size() const {
  // 2 bytes of count, 12 per entry and 4 for the link; each out-of-line value adds its length
  // rounded up to even, so a 5-byte value adds 6.
  std::uint64_t total = 2 + 12 * std::uint64_t{entries_.size()} + 4;
  for (const auto& e : entries_) {
    if (!e.valueField && e.bytes.size() > 4) total += e.bytes.size() + (e.bytes.size() & 1);
  }
  return total;
}

std::string IfdWriter::serialize(std::uint64_t offset, std::uint64_t base, std::uint32_t nextIfd,
                                 bool padEnd) const {
  // Sorting a copy leaves the stored order alone, and stable_sort keeps entries with equal tags in
  // the order they were added.
  auto listed = entries_;
  if (entryOrder_ == EntryOrder::ByTag) {
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  }
  std::string head;
  std::string data;
  bool padded = false;
  const std::uint64_t dataOffset = offset + 2 + 12 * std::uint64_t{listed.size()} + 4;
  appendUnsigned(head, listed.size(), 2, order_);
  for (const auto& e : listed) {
    appendUnsigned(head, e.tag, 2, order_);
    appendUnsigned(head, e.type, 2, order_);
    appendUnsigned(head, e.count, 4, order_);
    if (e.valueField) {
      appendUnsigned(head, *e.valueField, 4, order_);
    } else if (e.bytes.size() <= 4) {
      head += e.bytes;
      head.append(4 - e.bytes.size(), '\0');
    } else {
      appendUnsigned(head, dataOffset + data.size() - base, 4, order_);
      data += e.bytes;
      // padded reflects only the latest out-of-line value, so only the final value's pad byte can
      // be dropped when padEnd is false.
      padded = (data.size() & 1) != 0;
      if (padded) data.push_back('\0');  // values start on word boundaries
    }
  }
  if (padded && !padEnd) data.pop_back();
  appendUnsigned(head, nextIfd, 4, order_);
  return head + data;
}

void IfdWriter::writeAt(std::vector<std::uint8_t>& out, std::uint32_t offset, std::uint32_t base,
                        std::uint32_t nextIfd) const {
  const std::string bytes = serialize(offset, base, nextIfd);
  // The buffer is zero-filled up to the directory's end before the bytes are copied in.
  if (out.size() < offset + bytes.size()) out.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
}

}  // namespace zelvatrin::tiff
