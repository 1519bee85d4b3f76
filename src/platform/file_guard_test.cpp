// Creating, moving and locking files without following planted links or replacing what
// is there.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/file_guard.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::TempDir;

// A link at `link` to `target`; false where links cannot be made (Windows without rights).
bool plantLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  // The error_code overload keeps a refused link from throwing, so the caller can skip that part
  // of the test instead of failing.
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

TEST(FileGuard, NewFilesAreNeverMadeThroughWhatIsThere) {
  TempDir dir;
  dir.write("taken", "old");
  int error = 0;
  // An existing regular file makes creation fail with EEXIST and leaves its bytes as they were.
  EXPECT_EQ(createNewFileForWriting(dir.file("taken"), error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(testing::readFileBytes(dir.file("taken")), "old");

  // Windows makes links only with a privilege, and Wine makes Unix links of them.
  if (!testing::runningOnWindows() && plantLink(dir.file("target"), dir.file("dangling"))) {
    // A dangling link counts as a taken name, so creation fails instead of making the link's
    // missing target.
    EXPECT_EQ(createNewFileForWriting(dir.file("dangling"), error), nullptr);
    EXPECT_EQ(error, EEXIST);
    // The target is still absent, which shows nothing was written through the link.
    EXPECT_EQ(entryKind(dir.file("target")), EntryKind::None);
    EXPECT_EQ(entryKind(dir.file("dangling")), EntryKind::Link);
    // Removing the link deletes only the link entry, and the name is free afterwards.
    EXPECT_TRUE(removeFileOrLink(dir.file("dangling")));
    EXPECT_EQ(entryKind(dir.file("dangling")), EntryKind::None);
  }

  // A free name gives a writable stream, and its bytes land in the new file.
  std::FILE* file = createNewFileForWriting(dir.file("fresh"), error);
  ASSERT_NE(file, nullptr);
  std::fputs("new", file);
  std::fclose(file);
  EXPECT_EQ(testing::readFileBytes(dir.file("fresh")), "new");
}

TEST(FileGuard, MovesNeverReplaceAndIdentitiesFollowTheFile) {
  TempDir dir;
  dir.write("a", "first");
  dir.write("b", "second");
  const auto identity = fileIdentity(dir.file("a"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->size, 5u);
  int error = 0;
  // An existing destination makes the move fail with EEXIST, and b keeps its own contents.
  EXPECT_FALSE(moveFileNoReplace(dir.file("a"), dir.file("b"), error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(testing::readFileBytes(dir.file("b")), "second");
  ASSERT_TRUE(moveFileNoReplace(dir.file("a"), dir.file("c"), error));
  // The identity stays with the file across the rename, while a different file at b has a
  // different identity.
  EXPECT_EQ(fileIdentity(dir.file("c")), identity);
  EXPECT_NE(fileIdentity(dir.file("b")), identity);
  // A folder has no file identity, and removeFileOrLink refuses to remove it.
  EXPECT_FALSE(fileIdentity(dir.path()));
  EXPECT_FALSE(removeFileOrLink(dir.path()));
}

TEST(FileGuard, ALockIsHeldOnceAndLeavesNoFile) {
  TempDir dir;
  const auto lockFile = dir.file("out.lock");
  {
    ExclusiveLock first;
    ASSERT_EQ(first.tryLock(lockFile), ExclusiveLock::State::Held);
    ExclusiveLock second;
    // The second lock sees Busy even within one process, because each tryLock opens its own
    // descriptor or handle.
    EXPECT_EQ(second.tryLock(lockFile), ExclusiveLock::State::Busy);
    EXPECT_FALSE(second.held());
  }
  // Releasing the lock at the end of the block removed its file.
  EXPECT_EQ(entryKind(lockFile), EntryKind::None);
  // A lock file a crashed holder left is taken over.
  dir.write("out.lock", "");
  // A leftover file that nobody has locked is opened and locked instead of being reported as busy.
  ExclusiveLock again;
  EXPECT_EQ(again.tryLock(lockFile), ExclusiveLock::State::Held);
  // A lock file in a missing folder cannot be made, so the answer is Unavailable rather than Busy.
  EXPECT_EQ(ExclusiveLock().tryLock(dir.file("missing/out.lock")),
            ExclusiveLock::State::Unavailable);
}

TEST(FileGuard, DurableWritesMakeANewFileOrNone) {
  TempDir dir;
  // A durable write to a free name succeeds and leaves exactly the given bytes.
  EXPECT_TRUE(writeNewFileDurably(dir.file("journal"), "text"));
  EXPECT_EQ(testing::readFileBytes(dir.file("journal")), "text");
  // A second write to the taken name fails and leaves the first file's text intact.
  EXPECT_FALSE(writeNewFileDurably(dir.file("journal"), "other"));
  EXPECT_EQ(testing::readFileBytes(dir.file("journal")), "text");
}

}  // namespace
}  // namespace zelvatrin
