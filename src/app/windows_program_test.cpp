// The built program on Windows: how its command line is split, drive-relative and
// backslash paths, names in any script, its own folder and the engine load error codes.
// Each case that only Windows has skips elsewhere with its reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/program_sandbox.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::testing {
namespace {

constexpr const char* kNotWindows = "a Windows-only case: ";

std::string unknownOption(const std::string& argument) {
  return "[ERROR] Unknown option: " + argument + "\n\n";
}

// CommandLineToArgvW's rules: quotes group, "" is an empty argument in its place, 2n
// backslashes before a quote give n and the quote delimits, 2n+1 give n and a literal
// quote, and backslashes elsewhere are plain characters.
TEST(WindowsProgram, SplitsTheCommandLineByTheSystemRules) {
  if (!runningOnWindows()) GTEST_SKIP() << kNotWindows << "POSIX passes argv unsplit";
  struct Case {
    const char* name;
    std::string argumentText;
    std::string unknown;
  };
  const std::vector<Case> cases = {
      {"empty quoted argument keeps its place", R"(--software "" --bogus)", "--bogus"},
      {"escaped quote inside quotes", R"("--a\\\"b")", R"(--a\"b)"},
      {"even backslashes open a quote", R"(--c\\\\"d e")", R"(--c\\d e)"},
      {"backslashes not before a quote", R"(--x\\y\)", R"(--x\\y\)"},
      {"quoted text with a space joins its neighbours", R"(--p"q r"s)", "--pq rs"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = runProgramWithCommandLine(programUnderTest(), c.argumentText, dir.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(withLfLineEnds(result.stderrText), unknownOption(c.unknown));
  }
}

TEST(WindowsProgram, QuotedStatusPathWithASpaceIsOneArgument) {
  if (!runningOnWindows()) GTEST_SKIP() << kNotWindows << "POSIX passes argv unsplit";
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub dir"));
  const auto result = runProgramWithCommandLine(
      programUnderTest(), R"(--status-file "sub dir\s.txt" --bogus)", dir.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(readFileBytes(dir.file("sub dir/s.txt")),
            "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --bogus\n");
}

// No legacy code page holds Chinese, Hangul, Cyrillic and an emoji together, so the name
// arrives intact only through the wide command line (or as UTF-8 argv on POSIX).
TEST(WindowsProgram, NamesInAnyScriptReachTheFileSystemWhateverTheCodePage) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("中文 目录"));
  const std::string name = "中文 目录/状态 한글 файл 😀.txt";
  const auto result = runProgram(
      programUnderTest(), {"--status-file", pathToUtf8(dir.file(name)), "--选项"}, dir.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(withLfLineEnds(result.stderrText), unknownOption("--选项"));
  EXPECT_EQ(readFileBytes(dir.file(name)),
            "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --选项\n");
}

// "C:frame.NEF" is relative to the working folder of drive C:; the problem list shows the
// bare file name, and a missing frame is named as typed.
TEST(WindowsProgram, DriveRelativeAndBackslashFramePaths) {
  if (!runningOnWindows()) GTEST_SKIP() << kNotWindows << "POSIX paths have no drive names";
  ProgramSandbox sandbox({EngineCopy::None, false});
  const std::string drive = pathToUtf8(sandbox.workFolder().root_name());
  ASSERT_EQ(drive.size(), 2u) << "the temporary folder is not on a drive letter";
  sandbox.writeFrames(3, goodFrameBytes(), "frames/f");
  sandbox.writeWorkFile("odd.NEF", "not a raw file");
  const std::vector<std::string> frames = {"frames\\f01.NEF", drive + "frames\\f02.NEF",
                                           drive + "frames/f03.NEF", drive + "odd.NEF"};
  auto result = sandbox.run(withFrames({"--verify-only"}, frames));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.stderrText.find("  • #4  odd.NEF"), std::string::npos) << result.stderrText;
  EXPECT_EQ(result.stderrText.find(drive + "odd.NEF"), std::string::npos);

  result = sandbox.run({"--verify-only", drive + "missing.NEF", "frames\\f01.NEF",
                        "frames\\f02.NEF", "frames\\f03.NEF"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(withLfLineEnds(result.stderrText),
            "[ERROR] Input .NEF file not found: " + drive + "missing.NEF\n");
}

// GetModuleFileNameW gives the program's own folder, whatever its name, with backslashes.
TEST(WindowsProgram, FindsItsOwnFolderByItsModuleFileName) {
  if (!runningOnWindows()) GTEST_SKIP() << kNotWindows << "POSIX reads /proc/self/exe";
  TempDir dir;
  const auto folder = dir.file("程序 文件夹");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(programUnderTest(), folder / "zelvatrin.exe");
  const auto result = runProgram(folder / "zelvatrin.exe", {"--check"}, dir.path());
  const std::string base = pathToUtf8(absoluteForm(folder));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(withLfLineEnds(result.stdoutText).find("  Host Base Path      : " + base + "\n"),
            std::string::npos)
      << result.stdoutText;
  EXPECT_NE(base.find("\\程序 文件夹"), std::string::npos) << base;
}

// The system's error code is part of the text; 126 adds the runtime-library hint.
TEST(WindowsProgram, LoadFailuresCarryTheSystemErrorCode) {
  if (!runningOnWindows()) GTEST_SKIP() << kNotWindows << "the codes are GetLastError's";
  struct Case {
    const char* name;
    std::string engineSource;  // empty: a text file stands in for the library
    std::string loadError;
  };
  const std::vector<Case> cases = {
      {"not a DLL at all", "", "无法加载合成引擎组件（错误码 193）。"},
      {"a DLL whose runtime library is missing", ZELVATRIN_FAKE_ENGINE_MISSING_RUNTIME_PATH,
       "无法加载合成引擎组件（错误码 126）。\n"
       "请确认系统已安装 Microsoft Visual C++ 2015–2022 Redistributable (x64) 运行库。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSandbox sandbox({EngineCopy::None, true});
    const auto library = sandbox.binFolder() / engineLibraryFileName();
    if (c.engineSource.empty()) {
      std::ofstream(library, std::ios::binary) << "not a library\n";
    } else {
      std::filesystem::copy_file(c.engineSource, library);
    }
    const auto check = sandbox.run({"--check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(withLfLineEnds(check.stderrText), "[ERROR] " + c.loadError + "\n");

    const auto frames = sandbox.writeFrames(4, goodFrameBytes());
    const auto merge =
        sandbox.run(withFrames({"-o", "out.nefx", "--status-file", "s.txt"}, frames));
    EXPECT_EQ(merge.exitCode, 1);
    EXPECT_NE(withLfLineEnds(merge.stderrText).find("[ERROR] " + c.loadError + "\n"),
              std::string::npos)
        << merge.stderrText;
    EXPECT_NE(readFileBytes(sandbox.workPath("s.txt")).find("---MESSAGE---\n" + c.loadError),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zelvatrin::testing
