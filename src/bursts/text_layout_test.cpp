/*
 * Checks the text helpers against fixed inputs: run folding, display widths, JSON escaping,
 * control-byte replacement, and column alignment.
 */
#include "bursts/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvatrin::bursts {
namespace {

TEST(TextLayout, RangesWidthsAndJson) {
  EXPECT_EQ(numberRanges({1, 2, 3, 5}), "1-3,5");
  EXPECT_EQ(numberRanges({1, 2, 2, 3}), "1-3");
  EXPECT_EQ(numberRanges({}), "");
  EXPECT_EQ(displayWidth("DSC"), 3u);
  EXPECT_EQ(displayWidth("\xE6\x91\x87\xE6\x91\x87"), 4u);  // two CJK characters
  EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(jsonString("\xE6\x91\x87"), "\"\xE6\x91\x87\"");
  EXPECT_EQ(jsonString("\xFF"
                       "a"),
            "\"\\ufffda\"");
  EXPECT_EQ(printable("a\x1B[2Jb"), "a?[2Jb");
}

TEST(TextLayout, ColumnsAlignByDisplayWidth) {
  const std::string text = alignedColumns({{"\xE6\x91\x87", "x"}, {"ab", "y"}, {"abc", "z"}});
  // The first cell is two columns wide against a widest cell of three, so it gets one pad space
  // plus the two-space gap.
  EXPECT_EQ(text, "\xE6\x91\x87   x\nab   y\nabc  z\n");
}

}  // namespace
}  // namespace zelvatrin::bursts
