// The built program, run as a child: what the user sees on the console, the exit code,
// and the status file of a bad command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/text.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using Arguments = std::vector<std::string>;

// ZELVATRIN_PROGRAM lets a cross-run point at the program by its path on the target system.
std::filesystem::path programPath() {
  // The environment variable, when it is set, wins over the path built into the test.
  if (const char* overridden = std::getenv("ZELVATRIN_PROGRAM")) return overridden;
  return ZELVATRIN_PROGRAM_PATH;
}

// The name the usage text shows: argument 0, which the runner passes as the absolute path.
std::string shownName() { return pathToUtf8(std::filesystem::absolute(programPath())); }

class ProgramTest : public ::testing::Test {
 protected:
  // The child runs in the temporary folder, so relative status paths land there. Line ends are
  // made LF so that the same expected text holds where the console writes CRLF.
  testing::ProgramResult run(const Arguments& arguments) {
    auto result = testing::runProgram(programPath(), arguments, dir.path());
    result.stdoutText = testing::withLfLineEnds(result.stdoutText);
    result.stderrText = testing::withLfLineEnds(result.stderrText);
    return result;
  }
  testing::TempDir dir;
};

TEST_F(ProgramTest, ShowsUsageForNoArgumentsAndHelp) {
  // Help wins when it comes before a bad argument, and it wins over --check; an empty argument
  // list also shows the usage.
  const std::vector<Arguments> cases = {{},
                                        {"-h"},
                                        {"--help"},
                                        {"-h", "--bogus"},
                                        {"--status-file", "s.txt", "-h"},
                                        {"--check", "--help"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto result = run(arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutText, usageText(shownName()));
    EXPECT_EQ(result.stderrText, "");
  }
  // Showing the usage writes no status file, even when one was named before -h.
  EXPECT_FALSE(std::filesystem::exists(dir.file("s.txt")));
}

// One command line and the message the parser is expected to give for it.
struct BadLineCase {
  Arguments arguments;
  std::string error;
};

TEST_F(ProgramTest, ReportsEveryParserErrorThenTheUsage) {
  const std::vector<BadLineCase> cases = {
      {{"-o"}, "Missing argument after -o"},
      {{"--output"}, "Missing argument after --output"},
      {{"--split"}, "Missing argument after --split"},
      {{"--split", "x"}, "Invalid integer for --split"},
      {{"--split", "99999999999"}, "Invalid integer for --split"},
      {{"--split", "3"}, "--split value must be 1, 2, 4, or 8"},
      {{"-d"}, "Missing directory path after -d"},
      {{"--input-dir"}, "Missing directory path after --input-dir"},
      {{"--input-list"}, "Missing file path after --input-list"},
      {{"--progress-file"}, "Missing file path after --progress-file"},
      {{"--cancel-file"}, "Missing file path after --cancel-file"},
      {{"--status-file"}, "Missing file path after --status-file"},
      {{"--software"}, "Missing string argument after --software"},
      {{"--bogus", "-h"}, "Unknown option: --bogus"},
      {{"--check", "-x"}, "Unknown option: -x"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
    const auto result = run(testCase.arguments);
    // Every parser error gives exit code 2, the message tagged [ERROR] followed by a blank line on
    // standard error, and the usage on standard output.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.stderrText, "[ERROR] " + testCase.error + "\n\n");
    EXPECT_EQ(result.stdoutText, usageText(shownName()));
  }
}

TEST_F(ProgramTest, WritesTheStatusFileOnlyWhenNamedBeforeTheBadArgument) {
  const auto before = run({"--status-file", "s.txt", "--bogus"});
  EXPECT_EQ(before.exitCode, 2);
  // The status file holds the code, the status word, a marker line and the message without its
  // [ERROR] tag.
  EXPECT_EQ(testing::readFileBytes(dir.file("s.txt")),
            "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --bogus\n");
  // No temporary is left beside the status file once it has been written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("s.txt.tmp")));

  // A status file named after the bad argument is never parsed, so it is not written; the console
  // output is the same as before.
  const auto after = run({"--bogus", "--status-file", "t.txt"});
  EXPECT_EQ(after.exitCode, 2);
  EXPECT_EQ(after.stderrText, before.stderrText);
  EXPECT_EQ(after.stdoutText, before.stdoutText);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.txt")));
}

TEST_F(ProgramTest, EmptyStatusPathMeansNoReport) {
  const auto result = run({"--status-file", "", "--bogus"});
  EXPECT_EQ(result.exitCode, 2);
  // An empty status path creates nothing at all in the working folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ProgramTest, ChineseArgumentsWithSpacesReachTheFileSystemIntact) {
  // Non-ASCII names with spaces must reach both the file system and standard error byte for byte.
  std::filesystem::create_directories(dir.file("中文 目录"));
  const std::string status = pathToUtf8(dir.file("中文 目录/状态 文件.txt"));
  const auto result = run({"--status-file", status, "--未知 选项"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.stderrText, "[ERROR] Unknown option: --未知 选项\n\n");
  EXPECT_EQ(testing::readFileBytes(dir.file("中文 目录/状态 文件.txt")),
            "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --未知 选项\n");
}

}  // namespace
}  // namespace zelvatrin
