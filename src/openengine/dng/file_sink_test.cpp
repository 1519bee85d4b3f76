// Where the engine writes an output until it is complete: a new file beside the target,
// never a link planted at the temporary's name.

#include <gtest/gtest.h>

#include <filesystem>

#include "openengine/dng/file_sink.h"
#include "platform/file_guard.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

// A link at m.dng.partial and a file at m.dng.partial-2 push staging on to -3. After commit, the
// target holds the written bytes, the link and the other file are unchanged, the link's target
// still does not exist, and -3 is gone because it was renamed.
TEST(OutputStaging, TemporariesAreNewFilesBesideTheTarget) {
  if (zelvatrin::testing::runningOnWindows()) GTEST_SKIP() << "links need a privilege on Windows";
  zelvatrin::testing::TempDir dir;
  const std::string target = pathToUtf8(dir.file("m.dng"));
  std::error_code error;
  // The link points at a file that does not exist, so following it would create "elsewhere".
  std::filesystem::create_symlink(dir.file("elsewhere"), pathFromUtf8(target + ".partial"), error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  dir.write("m.dng.partial-2", "a file of another run");
  {
    OutputStaging staging({target});
    EXPECT_EQ(staging.temporaryPath(0), target + ".partial-3");
    FileSink sink;
    ASSERT_TRUE(sink.open(staging.temporaryPath(0)));
    ASSERT_TRUE(sink.write("merged"));
    ASSERT_TRUE(sink.close());
    int code = 0;
    ASSERT_TRUE(staging.commit(code));
  }
  EXPECT_EQ(zelvatrin::testing::readFileBytes(dir.file("m.dng")), "merged");
  // Still absent, so nothing was written through the link.
  EXPECT_EQ(entryKind(dir.file("elsewhere")), EntryKind::None);
  EXPECT_EQ(entryKind(pathFromUtf8(target + ".partial")), EntryKind::Link);
  EXPECT_EQ(zelvatrin::testing::readFileBytes(dir.file("m.dng.partial-2")),
            "a file of another run");
  EXPECT_EQ(entryKind(pathFromUtf8(target + ".partial-3")), EntryKind::None);
}

}  // namespace
}  // namespace zelvatrin::openengine
