// The merge run's own console texts: banner, output lines and the completion block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/merge_run.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

// The Software text is always shown in quotes, so an empty tag prints as a bare pair of quotes
// rather than vanishing; the CA flag prints as ON or OFF.
TEST(MergeBannerTest, ShowsCountsCaAndQuotedSoftware) {
  EXPECT_EQ(formatMergeBanner(16, 4, true, "NX Studio 1.11"),
            "Zelvatrin: Merging 16 .NEF frames -> 4 .NEFX output(s)\n"
            "  Lateral CA Correction : ON\n"
            "  Software TIFF Tag     : \"NX Studio 1.11\"\n");
  EXPECT_EQ(formatMergeBanner(4, 1, false, ""),
            "Zelvatrin: Merging 4 .NEF frames -> 1 .NEFX output(s)\n"
            "  Lateral CA Correction : OFF\n"
            "  Software TIFF Tag     : \"\"\n");
}

// Megabytes here are 1,048,576 bytes: 61,234,567 / 1,048,576 = 58.398…, printed as 58.40, and a
// size of -1 drops the bracket entirely.
TEST(CompletionBlockTest, SecondsAndMegabytesHaveTwoDecimals) {
  struct Case {
    std::int64_t bytes;
    const char* line;
  };
  const std::vector<Case> cases = {
      {61'234'567, "  -> /o/a.nefx (58.40 MB)\n"},
      {0, "  -> /o/a.nefx (0.00 MB)\n"},
      {1'048'576, "  -> /o/a.nefx (1.00 MB)\n"},
      {-1, "  -> /o/a.nefx\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.bytes);
    EXPECT_EQ(formatOutputLine("/o/a.nefx", testCase.bytes), testCase.line);
  }
  testing::TempDir dir;
  // 1,572,864 bytes is 1.5 × 1,048,576, so the written file reads 1.50 MB; the second path is
  // never written, so its line ends at the path.
  const std::string written = pathToUtf8(dir.write("m_01.nefx", std::string(1'572'864, 'x')));
  const std::string missing = pathToUtf8(dir.file("m_02.nefx"));
  EXPECT_EQ(formatCompletionBlock(12'500'000'000, {written, missing}),
            "[DONE] Completed in 12.50s:\n  -> " + written + " (1.50 MB)\n  -> " + missing + "\n");
  // 4,999,999 ns is just under 0.005 s and prints as 0.00; with no outputs only the header line
  // remains.
  EXPECT_EQ(formatCompletionBlock(4'999'999, {}), "[DONE] Completed in 0.00s:\n");
}

}  // namespace
}  // namespace zelvatrin
