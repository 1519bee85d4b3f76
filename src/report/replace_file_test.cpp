// Replacing a report file while others hold it or guard it, as happens on Windows when the
// plug-in reads the status file or a user marks it read-only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "platform/text.h"
#include "report/replace_file.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::TempDir;

// The runtime opens files without FILE_SHARE_DELETE, so on Windows MoveFileExW cannot
// replace the target while this reader holds it and the direct write takes over; on POSIX
// the rename goes through. Either way the next reader sees the new report whole.
TEST(ReplaceFile, AReaderHoldingTheTargetDoesNotStopTheReport) {
  TempDir dir;
  const auto target = dir.write("status.txt", "CODE=1\nSTATUS=OLD\n");
  std::ifstream reader(target, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  replaceFileContents(pathToUtf8(target), "CODE=0\nSTATUS=OK\n");
  reader.close();
  EXPECT_EQ(testing::readFileBytes(target), "CODE=0\nSTATUS=OK\n");
  EXPECT_FALSE(pathExists(dir.file("status.txt.tmp")));
}

// MoveFileExW refuses to replace a read-only file and the direct write cannot open it, so
// the old report stays and the temporary file is cleaned away.
TEST(ReplaceFile, AReadOnlyTargetOnWindowsKeepsItsContents) {
  if (!testing::runningOnWindows()) {
    GTEST_SKIP() << "a Windows-only case: POSIX rename() replaces a read-only file";
  }
  if (testing::runningUnderWine()) {
    GTEST_SKIP() << "Wine keeps the read-only attribute as Unix permission bits, which do "
                    "not hold back root (as CI runs)";
  }
  TempDir dir;
  const auto target = dir.write("status.txt", "CODE=1\nSTATUS=OLD\n");
  std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  replaceFileContents(pathToUtf8(target), "CODE=0\nSTATUS=OK\n");
  EXPECT_EQ(testing::readFileBytes(target), "CODE=1\nSTATUS=OLD\n");
  EXPECT_FALSE(pathExists(dir.file("status.txt.tmp")));
  std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace
}  // namespace zelvatrin
