#pragma once
// Small text helpers for the companion's table and JSON output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvatrin::bursts {

/// Columns a UTF-8 text takes in a terminal: two for CJK and full-width characters.
std::size_t displayWidth(std::string_view utf8);

/// `text` padded with spaces to `width` columns.
std::string padded(std::string_view text, std::size_t width);

/// Rows of cells as aligned columns two spaces apart, one line each, trailing spaces cut.
std::string alignedColumns(const std::vector<std::vector<std::string>>& rows);

/// Ascending numbers as ranges: {1,2,3,5} gives "1-3,5"; repeats are shown once.
std::string numberRanges(const std::vector<std::uint32_t>& numbers);

/// A JSON string literal; control characters escaped, invalid UTF-8 replaced by U+FFFD.
std::string jsonString(std::string_view utf8);

/// Control characters (which could move a terminal's cursor) replaced by '?'.
std::string printable(std::string_view text);

}  // namespace zelvatrin::bursts
