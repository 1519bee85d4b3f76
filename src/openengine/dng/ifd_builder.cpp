/*
 * Builds one little-endian TIFF directory: the add methods store each value as little-endian bytes
 * in an entry, in call order. serialize() sorts a copy of the entries by tag and writes the entry
 * count, twelve bytes per entry, a zero next-directory offset and then the values too long for an
 * entry. size() counts the same parts, so it matches the length serialize() returns for the same
 * entries.
 */
#include "openengine/dng/ifd_builder.h"

#include <algorithm>

namespace zelvatrin::openengine {

// Writes the low `bytes` bytes, least significant first, and drops higher bits: 70000 written as
// two bytes gives 0x70 0x11.
void appendLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void IfdBuilder::add(std::uint16_t tag, TiffType type, std::uint32_t count, std::string bytes) {
  add(tag, static_cast<std::uint16_t>(type), count, std::move(bytes));
}

void IfdBuilder::add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes) {
  entries_.push_back({tag, type, count, std::move(bytes)});
}

void IfdBuilder::addShorts(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  std::string bytes;
  for (const auto v : values) appendLe(bytes, v, 2);
  add(tag, TiffType::Short, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void IfdBuilder::addLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  std::string bytes;
  for (const auto v : values) appendLe(bytes, v, 4);
  add(tag, TiffType::Long, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void IfdBuilder::addAscii(std::uint16_t tag, const std::string& text) {
  // Cuts the text at its first NUL (all of it when there is none) and adds one terminator that the
  // count includes, so "abc" has count 4 and fits inside the entry.
  std::string bytes = text.substr(0, text.find('\0'));
  bytes.push_back('\0');
  const auto count = static_cast<std::uint32_t>(bytes.size());
  add(tag, TiffType::Ascii, count, std::move(bytes));
}

void IfdBuilder::addBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
  add(tag, TiffType::Byte, static_cast<std::uint32_t>(values.size()),
      std::string(values.begin(), values.end()));
}

void IfdBuilder::addRationals(std::uint16_t tag, const std::vector<std::int64_t>& numerators,
                           std::uint32_t denominator, bool isSigned) {
  std::string bytes;
  for (const auto n : numerators) {
    // Keeps the low 32 bits of the numerator's two's complement, so -5 becomes 0xFFFFFFFB; every
    // pair shares `denominator`.
    appendLe(bytes, static_cast<std::uint64_t>(n) & 0xFFFFFFFFu, 4);
    appendLe(bytes, denominator, 4);
  }
  add(tag, isSigned ? TiffType::SRational : TiffType::Rational,
      static_cast<std::uint32_t>(numerators.size()), std::move(bytes));
}

bool IfdBuilder::has(std::uint16_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tag == tag; });
}

std::uint64_t IfdBuilder::size() const {
  // Three entries with 6 and 7 value bytes among them give 2 + 36 + 4 = 42, plus 6, plus 7 rounded
  // up to 8: 56.
  std::uint64_t total = 2 + 12 * std::uint64_t{entries_.size()} + 4;
  for (const auto& e : entries_)
    if (e.bytes.size() > 4) total += e.bytes.size() + (e.bytes.size() & 1);
  return total;
}

std::string IfdBuilder::serialize(std::uint64_t offset) const {
  auto sorted = entries_;
  // A stable sort keeps entries with the same tag in the order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::string head;
  std::string data;
  std::uint64_t dataOffset = offset + 2 + 12 * std::uint64_t{sorted.size()} + 4;
  appendLe(head, sorted.size(), 2);
  for (const auto& e : sorted) {
    appendLe(head, e.tag, 2);
    appendLe(head, e.type, 2);
    appendLe(head, e.count, 4);
    // Values of up to four bytes sit in the entry itself, left-justified and zero-filled.
    if (e.bytes.size() <= 4) {
      head += e.bytes;
      head.append(4 - e.bytes.size(), '\0');
      continue;
    }
    appendLe(head, dataOffset + data.size(), 4);
    data += e.bytes;
    if (data.size() & 1) data.push_back('\0');  // values start on word boundaries
  }
  appendLe(head, 0, 4);
  return head + data;
}

}  // namespace zelvatrin::openengine
