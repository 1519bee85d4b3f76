/*
 * Tests the buffer, quoting, executable-path and child-process helpers. The child-process tests
 * start this same test binary again with a gtest filter that picks one disabled test. That test
 * prints values between markers and exits with a known code. The parent then checks the exit code
 * and the captured text. A fake query records each capacity the buffer loop asks for, so the
 * doubling can be checked call by call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpu_affinity.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

// Simulates the module-file-name call: it fills at most `capacity` units and reports
// how many it wrote, truncating like GetModuleFileNameW does.
struct FakeModuleName {
  std::u16string name;
  // Every capacity passed in, in call order.
  std::vector<std::size_t> capacitiesAsked;
  std::size_t operator()(char16_t* buffer, std::size_t capacity) {
    capacitiesAsked.push_back(capacity);
    // Copies at most capacity units and returns that count, so a name as long as the buffer looks
    // cut off.
    const std::size_t n = std::min(name.size(), capacity);
    std::copy_n(name.begin(), n, buffer);
    return n;
  }
};

TEST(GrowingBuffer, ReadsAgainWhenTheAnswerMayBeCutOff) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> expectedCapacities;
  };
  // Lengths below 1023 end after one call. Longer names double the buffer until at least two units
  // stay free or the cap is reached. For example, 5000 fills 4096 but fits 8192, and 40000 stops
  // at 32768.
  const Case cases[] = {
      {10, {1024}},
      {1022, {1024}},
      {1023, {1024, 2048}},  // one less than the buffer: could be cut off
      {5000, {1024, 2048, 4096, 8192}},
      {40000, {1024, 2048, 4096, 8192, 16384, 32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FakeModuleName fake{std::u16string(c.length, u'x'), {}};
    // std::ref makes the loop call this fake rather than a copy, so capacitiesAsked is filled
    // here.
    const auto result = readWithGrowingBuffer(std::ref(fake));
    EXPECT_EQ(fake.capacitiesAsked, c.expectedCapacities);
    // Names longer than the cap come back cut to 32768 units.
    EXPECT_EQ(result.size(), std::min<std::size_t>(c.length, 32768));
  }
}

TEST(GrowingBuffer, FailureGivesEmptyText) {
  // A zero length means failure and ends the loop after the first call.
  EXPECT_TRUE(readWithGrowingBuffer([](char16_t*, std::size_t) { return std::size_t{0}; }).empty());
}

TEST(WindowsCommandLine, QuotesEachArgumentSoItSplitsBackUnchanged) {
  const struct {
    const char* name;
    std::u16string argument;
    std::u16string quoted;
  } cases[] = {
      {"plain", u"frame.NEF", u"frame.NEF"},
      {"empty", u"", u"\"\""},
      {"space", u"C:\\My Photos\\a.NEF", u"\"C:\\My Photos\\a.NEF\""},
      {"quote", u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {"backslashes before a quote", u"a\\\"b", u"\"a\\\\\\\"b\""},
      {"trailing backslash", u"C:\\dir x\\", u"\"C:\\dir x\\\\\""},
      {"Chinese", u"\u5408\u5E76", u"\u5408\u5E76"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted);
  }
  // Only the argument with a space gets quotes; the program path has none and passes unchanged.
  EXPECT_EQ(windowsCommandLine(u"C:\\z\\zelvatrin.exe", {"-o", "out put.dng"}),
            u"C:\\z\\zelvatrin.exe -o \"out put.dng\"");
}

TEST(ExecutablePath, NamesThisTestProgram) {
  const std::string path = executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(isRegularFile(pathFromUtf8(path)));
  // Relies on the test binary's file name containing platform_test.
  EXPECT_NE(path.find("platform_test"), std::string::npos);
}

// Run only as the child of the test below, through --gtest_also_run_disabled_tests.
TEST(ChildProcess, DISABLED_ExitsWithCodeThree) { std::exit(3); }

// Waits for a child in short steps, as the companion does while it watches for Ctrl+C.
int waitInSteps(ChildProcess& child) {
  for (;;) {
    // waitChildProcess gives no value while the child still runs, so the loop calls it again until
    // an exit code comes.
    if (const auto code = waitChildProcess(child, 20)) return *code;
  }
}

TEST(ChildProcess, RunsAProgramAndGivesItsExitCode) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {{"--gtest_filter=NoSuchTest"}, 0},
      {{"--gtest_filter=ChildProcess.DISABLED_ExitsWithCodeThree",
        "--gtest_also_run_disabled_tests"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::string error;
    ChildProcess child = startChildProcess(executablePath(), c.arguments, error);
    ASSERT_NE(child.handle, -1) << error;
    EXPECT_EQ(waitInSteps(child), c.exitCode);
    // Once the exit code has been given, the handle reads -1.
    EXPECT_EQ(child.handle, -1);
  }
}

// Run only as the child of the test below: reports its folder and one variable between
// markers, as the test framework prints lines of its own.
TEST(ChildProcess, DISABLED_ReportsFolderAndVariable) {
  const char* value = std::getenv("ZELVATRIN_CHILD_VALUE");
  // The folder goes to stdout and the variable to stderr, each with its own markers, so the parent
  // can tell which pipe carried which.
  std::printf("<<%s>>", pathToUtf8(std::filesystem::current_path()).c_str());
  std::fprintf(stderr, "[[%s]]", value == nullptr ? "unset" : value);
  // Flushes every stream before exiting, so the markers are in the pipes when the parent reads
  // them.
  std::fflush(nullptr);
  std::exit(5);
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "missing";
  const std::size_t end = text.find(close, start + open.size());
  // When close is not found, end is npos and substr takes the rest of the text. A missing open
  // gives the word "missing".
  return text.substr(start + open.size(), end - start - open.size());
}

// A child run to its end with its output captured (options.captureOutput is set here).
struct CapturedRun {
  bool started = false;
  std::string startError;
  int exitCode = -1;
  std::string outputText;
  std::string errorText;
  // The output pipe's value read back after the wait; the capture test expects -1.
  std::int64_t outputPipeAfter = 0;
};

CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                        ChildStartOptions options) {
  options.captureOutput = true;
  CapturedRun run;
  ChildProcess child = startChildProcess(program, arguments, options, run.startError);
  run.started = child.handle != -1;
  if (!run.started) return run;
  // stderr is read on its own thread while stdout is read here, so neither pipe is left unread
  // while the other is drained to its end.
  std::thread errorReader([&] { run.errorText = readChildOutput(child.errorPipe); });
  run.outputText = readChildOutput(child.outputPipe);
  errorReader.join();
  // The wait comes only after both pipes have reached their end.
  run.exitCode = waitInSteps(child);
  run.outputPipeAfter = child.outputPipe;
  return run;
}

TEST(ChildProcess, CapturesOutputInAGivenFolderWithAddedVariables) {
  testing::TempDir folder;
  ChildStartOptions options;
  options.workingDirectory = pathToUtf8(folder.path());
  // A value with a space and an equals sign checks that it reaches the child whole.
  options.environment = {{"ZELVATRIN_CHILD_VALUE", "a b=c"}};
  options.newProcessGroup = true;
  const CapturedRun run =
      runCaptured(executablePath(),
                  {"--gtest_filter=ChildProcess.DISABLED_ReportsFolderAndVariable",
                   "--gtest_also_run_disabled_tests"},
                  options);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.outputPipeAfter, -1);
  // equivalent compares the two folders as file-system entries, so a different spelling of the
  // same folder still passes.
  EXPECT_TRUE(
      std::filesystem::equivalent(pathFromUtf8(between(run.outputText, "<<", ">>")), folder.path()))
      << run.outputText;
  EXPECT_EQ(between(run.errorText, "[[", "]]"), "a b=c");
}

// Run only as the child of the test below.
TEST(UsableCpuCount, DISABLED_Prints) {
  std::printf("<<%u>>", usableCpuCount());
  std::fflush(nullptr);
  std::exit(0);
}

// taskset narrows the affinity mask as Slurm's task affinity does; the count follows it.
TEST(UsableCpuCount, FollowsTheAffinityMaskOfTaskset) {
  // At least one CPU is always counted; the taskset part runs only off Windows and when the tool
  // is present.
  EXPECT_GE(usableCpuCount(), 1u);
  // A Windows program under Wine would find the Linux taskset, which cannot start it.
  if (testing::runningOnWindows()) GTEST_SKIP() << "taskset pins Linux processes";
  const std::string taskset = "/usr/bin/taskset";
  if (!isRegularFile(pathFromUtf8(taskset))) GTEST_SKIP() << "taskset (util-linux) is not here";
  const CapturedRun run =
      runCaptured(taskset,
                  {"-c", "0", executablePath(), "--gtest_filter=UsableCpuCount.DISABLED_Prints",
                   "--gtest_also_run_disabled_tests"},
                  {});
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(between(run.outputText, "<<", ">>"), "1") << run.outputText;
}

TEST(ChildProcess, ACommandLineAsWrittenStartsOnlyOnWindows) {
  ChildStartOptions options;
  // Argument text given as written is taken only on Windows; elsewhere the start must fail with an
  // error text.
  options.windowsArgumentText = "--gtest_filter=NoSuchTest";
  std::string error;
  ChildProcess child = startChildProcess(executablePath(), {}, options, error);
  if (std::string(buildOperatingSystem()) != "Windows") {
    EXPECT_EQ(child.handle, -1);
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_NE(child.handle, -1) << error;
  EXPECT_EQ(waitInSteps(child), 0);
}

TEST(ChildProcess, AMissingProgramDoesNotStart) {
  std::string error;
  // A program that does not exist must give handle -1 and a non-empty error.
  const ChildProcess child = startChildProcess(executablePath() + ".missing", {}, error);
  EXPECT_EQ(child.handle, -1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zelvatrin
