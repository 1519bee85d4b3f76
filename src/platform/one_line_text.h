#pragma once
// Text taken from a file (a camera's Model, a path from a list) that goes into a one-line
// field: the status report's SUMMARY and OUTPUT lines, console and engine log lines. A line
// break inside it would start a line of its own, which a reader of the report trusts.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvatrin {

/// `text` with every control character replaced by `replacement` ('?' unless given): the C0
/// bytes (CR, LF and NUL among them), DEL, the C1 controls U+0080-U+009F (NEL among them) and
/// the Unicode line and paragraph separators U+2028 and U+2029. Everything else stays byte
/// for byte.
inline std::string oneLineText(std::string_view text, char replacement = '?') {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      line += replacement;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      line += replacement;
      i += 1;
    } else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      line += replacement;
      i += 2;
    } else {
      line += static_cast<char>(byte);
    }
  }
  return line;
}

}  // namespace zelvatrin

namespace zelvatrin {

/// `text` as one printable UTF-8 line: the characters oneLineText replaces, and every byte
/// that is not part of well-formed UTF-8 (overlong forms, surrogates and values past
/// U+10FFFF included), become '?'.
inline std::string printableUtf8Line(std::string_view text) {
  const std::string line = oneLineText(text);
  std::string printable;
  printable.reserve(line.size());
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    bool valid = length != 0 && i + length <= line.size();
    std::uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      valid = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3Fu);
    }
    valid = valid && value >= kSmallest[length] && value <= 0x10FFFF &&
            (value < 0xD800 || value > 0xDFFF);
    if (!valid) {
      printable += '?';
      ++i;
      continue;
    }
    printable.append(line, i, length);
    i += length;
  }
  return printable;
}

/// True when printableUtf8Line would leave `text` as it is.
inline bool isPrintableUtf8Line(std::string_view text) { return printableUtf8Line(text) == text; }

}  // namespace zelvatrin
