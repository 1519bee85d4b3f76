/*
 * Exercises the platform file-system functions against real files in a TempDir, so each test
 * starts from its own folder and leaves nothing behind for the next. The checks run through the
 * shared helpers as well as the per-platform ones, so both the POSIX and the Windows builds must
 * satisfy the same expectations. Where a platform may lack a feature, such as symbolic or hard
 * links, the test skips or drops only those checks. Where behaviour rightly differs, such as
 * letter case in names, the expected value is computed from runningOnWindows rather than fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::TempDir;

TEST(FileSystem, StatusTypesFollowTheTable) {
  TempDir dir;
  dir.write("frame.NEF", "x");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(statusType(dir.file("frame.NEF")), FileType::Regular);
  EXPECT_EQ(statusType(dir.file("folder")), FileType::Directory);
  EXPECT_EQ(statusType(dir.file("missing")), FileType::NotFound);
  // Treating a file as a folder fails with ENOTDIR on POSIX; it must read as NotFound, not
  // Unknown.
  EXPECT_EQ(statusType(dir.file("frame.NEF/below")), FileType::NotFound);
  // Windows catches the empty path before any system call; POSIX relies on status failing with a
  // not-found code.
  EXPECT_EQ(statusType(std::filesystem::path()), FileType::NotFound);
  EXPECT_TRUE(pathExists(dir.file("folder")));
  EXPECT_FALSE(pathExists(dir.file("missing")));
  EXPECT_FALSE(isRegularFile(dir.file("folder")));
  EXPECT_FALSE(isDirectory(dir.file("frame.NEF")));
}

TEST(FileSystem, LinksAreFollowed) {
  TempDir dir;
  dir.write("target.NEF", "x");
  std::error_code error;
  std::filesystem::create_symlink(dir.file("target.NEF"), dir.file("link.NEF"), error);
  // Creating links can need privileges some systems withhold, so a failure here skips the test
  // instead of failing it.
  if (error) GTEST_SKIP() << "symbolic links are not available here: " << error.message();
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("broken.NEF"), error);
  EXPECT_EQ(statusType(dir.file("link.NEF")), FileType::Regular);
  // The dangling link is followed, so what matters is its missing target, not the link itself.
  EXPECT_EQ(statusType(dir.file("broken.NEF")), FileType::NotFound);
}

TEST(FileSystem, NamesSameFileComparesAsTheFileSystemDoes) {
  TempDir dir;
  dir.write("a.dng", "x");
  std::error_code linkError;
  // A failure is only recorded here; the hard-link check at the end runs only if the link was
  // made.
  std::filesystem::create_hard_link(dir.file("a.dng"), dir.file("hard.dng"), linkError);
  const bool caseBlind = testing::runningOnWindows();
  // Rows naming a file that does not exist can match only through samePathText, since equivalent
  // fails for them.
  const struct {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"a.dng", "a.dng", true},           // one existing file, one text
      {"new.dng", "new.dng", true},       // neither exists yet: the texts decide
      {"new.dng", "NEW.DNG", caseBlind},  // letter case counts only where names do
      {"a.dng", "A.dng", caseBlind},     {"new.dng", "other.dng", false},
      {"a.dng", "new.dng", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    // SCOPED_TRACE names the failing pair, because all rows share this single expectation.
    EXPECT_EQ(namesSameFile(dir.file(c.first), dir.file(c.second)), c.same);
  }
  if (!linkError) {
    EXPECT_TRUE(namesSameFile(dir.file("a.dng"), dir.file("hard.dng")));
  }
}

TEST(FileSystem, FileSizeReportsFailureAsLargestValue) {
  TempDir dir;
  dir.write("five", "12345");
  std::error_code error;
  EXPECT_EQ(fileSize(dir.file("five"), error), 5u);
  EXPECT_FALSE(error);
  // The all-ones value is the failure result file_size gives, checked together with the error.
  EXPECT_EQ(fileSize(dir.file("missing"), error), static_cast<std::uintmax_t>(-1));
  EXPECT_TRUE(error);
}

TEST(FileSystem, AbsoluteFormResolvesDotsByTextAlone) {
  TempDir dir;
  const auto base = absoluteForm(dir.path());
  // a/./b/../c.NEF folds to a/c.NEF by text alone, so neither a nor b has to exist.
  const auto resolved = absoluteForm(base / "a" / "." / "b" / ".." / "c.NEF");
  EXPECT_EQ(resolved, base / "a" / "c.NEF");
  EXPECT_TRUE(absoluteForm(pathFromUtf8("relative.NEF")).is_absolute());
  // An empty path gives an empty result rather than the working directory.
  EXPECT_TRUE(absoluteForm(std::filesystem::path()).empty());
}

TEST(FileSystem, CreateDirectoryChainMakesEveryLevel) {
  TempDir dir;
  // The return value is an error code, so EXPECT_FALSE means success.
  EXPECT_FALSE(createDirectoryChain(dir.file("a/b/c")));
  EXPECT_TRUE(isDirectory(dir.file("a/b/c")));
  EXPECT_FALSE(createDirectoryChain(dir.file("a/b")));  // existing is no failure
  dir.write("plain", "x");
  // "plain" is a file, so no folder can be made below it.
  const auto error = createDirectoryChain(dir.file("plain/sub"));
  EXPECT_TRUE(error);
  EXPECT_FALSE(errorDescription(error).empty());
}

TEST(FileSystem, EnumerateListsDirectEntriesOnly) {
  TempDir dir;
  dir.write("a.NEF", "x");
  dir.write("sub/b.NEF", "x");
  std::error_code error;
  auto entries = enumerateDirectory(dir.path(), error);
  EXPECT_FALSE(error);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(pathToUtf8(e.filename()));
  // Directory order is not guaranteed, hence the sort before comparing.
  std::sort(names.begin(), names.end());
  // sub/b.NEF is missing from the list: only direct entries are returned.
  EXPECT_EQ(names, (std::vector<std::string>{"a.NEF", "sub"}));
  EXPECT_TRUE(enumerateDirectory(dir.file("missing"), error).empty());
  EXPECT_TRUE(error);
}

TEST(FileSystem, RemoveFileNeverRemovesAFolder) {
  TempDir dir;
  dir.write("gone", "x");
  std::filesystem::create_directory(dir.file("stays"));
  EXPECT_FALSE(removeFile(dir.file("gone")));
  EXPECT_FALSE(pathExists(dir.file("gone")));
  // Here a true error code means the call refused, because unlink and DeleteFileW both fail on a
  // folder.
  EXPECT_TRUE(removeFile(dir.file("stays")));
  EXPECT_TRUE(isDirectory(dir.file("stays")));
  // A missing file is reported as an error, not ignored.
  EXPECT_TRUE(removeFile(dir.file("missing")));
}

TEST(FileSystem, MoveReplacesTheTarget) {
  TempDir dir;
  dir.write("new", "new");
  dir.write("old", "old");
  EXPECT_TRUE(moveFileReplacing(dir.file("new"), dir.file("old")));
  EXPECT_EQ(testing::readFileBytes(dir.file("old")), "new");
  // The source must be gone after a successful move.
  EXPECT_FALSE(pathExists(dir.file("new")));
}

TEST(FileSystem, DisplayFileNameTakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  // "/shots/" yields an empty name, and the CJK row shows multi-byte UTF-8 passing through
  // unchanged.
  const Case cases[] = {
      {"/shots/a.NEF", "a.NEF"},          {"D:\\shots\\b.NEF", "b.NEF"},
      {"D:/shots\\mixed/c.NEF", "c.NEF"}, {"C:frame.NEF", "frame.NEF"},
      {"plain.NEF", "plain.NEF"},         {"/shots/", ""},
      {"/照片/帧 1.NEF", "帧 1.NEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(displayFileName(c.path), c.name);
  }
}

}  // namespace
}  // namespace zelvatrin
