#pragma once
// Text taken from a file (a camera's Model, a path from a list) that goes into a one-line
// field: the status report's SUMMARY and OUTPUT lines, console and engine log lines. A line
// break inside it would start a line of its own, which a reader of the report trusts.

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
