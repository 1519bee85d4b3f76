/*
 * Measures and shapes text for terminal tables and JSON. A private UTF-8 decoder feeds
 * displayWidth, which counts two columns for wide characters, and jsonString. padded and
 * alignedColumns build on displayWidth, so column widths follow what a terminal shows rather than
 * byte counts. numberRanges and printable work on their own, printable byte by byte with no
 * decoding.
 */
#include "bursts/text_layout.h"

#include <algorithm>
#include <cstdio>

namespace zelvatrin::bursts {
namespace {

// The length of the UTF-8 sequence a lead byte starts and the payload bits it carries;
// 0 for bytes that cannot start one (continuations, overlong 0xC0/0xC1, above 0xF4).
std::size_t sequenceLength(unsigned char lead, char32_t& payload) {
  struct Lead {
    unsigned char first, last;
    std::size_t length;
    unsigned char mask;
  };
  constexpr Lead kLeads[] = {
      {0x00, 0x7F, 1, 0x7F}, {0xC2, 0xDF, 2, 0x1F}, {0xE0, 0xEF, 3, 0x0F}, {0xF0, 0xF4, 4, 0x07}};
  for (const Lead& l : kLeads) {
    if (lead >= l.first && lead <= l.last) {
      // Masking keeps only the payload bits after the length marker, e.g. 0xE4 & 0x0F gives 4.
      payload = lead & l.mask;
      return l.length;
    }
  }
  return 0;
}

// Decodes one UTF-8 sequence at `at`; returns its length, 0 when it is not valid UTF-8.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t length = sequenceLength(byte(at), codePoint);
  if (length == 0) return 0;
  // A sequence cut off by the end of the text is invalid.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must have the form 10xxxxxx and adds six payload bits.
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
  }
  // Indexed by length, so a value below the smallest that needs this many bytes is rejected as
  // overlong: E0 80 80 decodes to 0, below 0x800. Values past 0x10FFFF and surrogates are rejected
  // too.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(utf8, at, c);
    // Invalid bytes and characters outside the wide ranges, controls included, count as one column
    // each.
    width += length != 0 && isWide(c) ? 2 : 1;
    // An invalid byte is skipped alone, and decoding resumes at the next byte.
    at += length != 0 ? length : 1;
  }
  return width;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  const std::size_t have = displayWidth(text);
  // Text already at or beyond `width` is returned unchanged, never cut.
  if (have < width) result.append(width - have, ' ');
  return result;
}

std::string alignedColumns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so `widths` grows to the longest row seen.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The last cell of each row gets no padding or gap, even when other rows have more columns.
      line += i + 1 < row.size() ? padded(row[i], widths[i]) + "  " : row[i];
    }
    // Also trims trailing spaces that belong to the last cell. A line of only spaces becomes
    // empty, since npos + 1 wraps to 0.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

std::string numberRanges(const std::vector<std::uint32_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i;
    while (end + 1 < numbers.size() && numbers[end + 1] <= numbers[end] + 1) ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(numbers[i]);
    if (numbers[end] != numbers[i]) text += '-' + std::to_string(numbers[end]);
    i = end + 1;
  }
  return text;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(utf8, at, c);
    if (length == 0) {
      // Each invalid byte gets its own escape.
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      // DEL and everything above U+001F are copied as their original bytes.
      out.append(utf8.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Works on bytes, so bytes from 0x80 up, and with them UTF-8 text, pass through untouched.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

}  // namespace zelvatrin::bursts
