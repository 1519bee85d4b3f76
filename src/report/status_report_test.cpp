#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs.h"
#include "platform/text.h"
#include "report/replace_file.h"
#include "report/status_report.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using testing::readFileBytes;
using testing::TempDir;

TEST(StatusReport, FormatsEveryShape) {
  struct Case {
    const char* name;
    RunReport report;
    std::string expected;
  };
  const Case cases[] = {
      {"usage error with one-line message",
       {2, "USAGE_ERROR", "", {}, "Unknown option: --bogus"},
       "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --bogus\n"},
      {"success with summary and two outputs",
       {0, "OK", "NIKON Z 8 (8256 × 5504, 14-bit .NEF)", {"/o/a_01.nefx", "/o/a_02.nefx"}, ""},
       "CODE=0\nSTATUS=OK\nSUMMARY=NIKON Z 8 (8256 × 5504, 14-bit .NEF)\n"
       "OUTPUT=/o/a_01.nefx\nOUTPUT=/o/a_02.nefx\n"},
      {"message already ending in a line feed",
       {3, "INVALID_INPUT", "", {}, "a\nb\n"},
       "CODE=3\nSTATUS=INVALID_INPUT\n---MESSAGE---\na\nb\n"},
      {"message ending in two line feeds",
       {1, "X", "", {}, "a\n\n"},
       "CODE=1\nSTATUS=X\n---MESSAGE---\na\n\n"},
      {"bare two lines", {130, "CANCELLED", "", {}, ""}, "CODE=130\nSTATUS=CANCELLED\n"},
      {"negative code and empty token", {-1, "", "", {}, ""}, "CODE=-1\nSTATUS=\n"},
      {"line breaks in one-line fields",
       {0,
        "OK",
        std::string("NIKON\r\nOUTPUT=/x\0\x7f\xc2\x85\xe2\x80\xa8 Z", 25),
        {"/o/a\nCODE=9"},
        "m\n"},
       "CODE=0\nSTATUS=OK\nSUMMARY=NIKON??OUTPUT=/x???? Z\nOUTPUT=/o/a?CODE=9\n---MESSAGE---\nm\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatStatusReport(c.report), c.expected);
  }
}

TEST(StatusReport, ReplacesTheOldFileWholeAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.write("状态 文件.txt", std::string(5000, 'o'));
  writeStatusReport(pathToUtf8(path), {0, "OK", "", {}, ""});
  EXPECT_EQ(readFileBytes(path), "CODE=0\nSTATUS=OK\n");
  EXPECT_FALSE(pathExists(dir.file("状态 文件.txt.tmp")));
}

TEST(StatusReport, EmptyPathWritesNothing) {
  TempDir dir;
  writeStatusReport("", {2, "USAGE_ERROR", "", {}, "x"});
  std::error_code error;
  EXPECT_TRUE(enumerateDirectory(dir.path(), error).empty());
}

TEST(StatusReport, MissingFolderChangesNothing) {
  TempDir dir;
  writeStatusReport(pathToUtf8(dir.file("missing/status.txt")), {2, "USAGE_ERROR", "", {}, ""});
  EXPECT_FALSE(pathExists(dir.file("missing")));
}

// The plug-in must not be left to guess: a report that cannot be written is said on the
// error stream, with the path and the system's reason.
TEST(StatusReport, AnUnwritableReportIsSaidOnTheErrorStream) {
  TempDir dir;
  const std::string path = pathToUtf8(dir.file("missing/status.txt"));
  ::testing::internal::CaptureStderr();
  writeStatusReport(path, {0, "OK", "", {}, ""});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("[ERROR] Status file could not be written: " + path + " (", 0), 0u) << said;
  EXPECT_EQ(said.back(), '\n');
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// A folder the temporary file cannot be created in (read-only, or a folder in the way of
// the name): the existing report is written in place rather than left as it was.
TEST(StatusReport, ATemporaryThatCannotBeCreatedStillReplacesTheReport) {
  TempDir dir;
  const auto path = dir.write("status.txt", "CODE=0\nSTATUS=OK\n");
  dir.write("status.txt.tmp/blocker", "x");
  ::testing::internal::CaptureStderr();
  writeStatusReport(pathToUtf8(path), {3, "INVALID_INPUT", "", {}, ""});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFileBytes(path), "CODE=3\nSTATUS=INVALID_INPUT\n");
}

// A report that can be neither replaced nor written but can be removed (as on a full disk)
// does not stay behind to pass for this run's outcome.
TEST(StatusReport, AStaleReportThatCannotBeReplacedIsRemoved) {
  if (testing::runningOnWindows()) GTEST_SKIP() << "symbolic links need privileges on Windows";
  TempDir dir;
  const auto path = dir.file("status.txt");
  std::filesystem::create_symlink(dir.file("missing/status.txt"), path);
  dir.write("status.txt.tmp/blocker", "x");
  ::testing::internal::CaptureStderr();
  writeStatusReport(pathToUtf8(path), {0, "OK", "", {}, ""});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Status file could not be written"),
            std::string::npos);
  std::error_code error;
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)));
}

TEST(ReplaceFile, FallsBackToWritingTheTargetWhenTheMoveFails) {
  TempDir dir;
  // A non-empty folder cannot be replaced by a file, nor written as one: both the move
  // and the direct write fail, and the temporary file must still be cleaned away.
  std::filesystem::create_directory(dir.file("target"));
  dir.write("target/inside", "x");
  replaceFileContents(pathToUtf8(dir.file("target")), "data");
  EXPECT_TRUE(isDirectory(dir.file("target")));  // nothing can be done; nothing breaks
  EXPECT_FALSE(pathExists(dir.file("target.tmp")));
}

}  // namespace
}  // namespace zelvatrin
