#include "testsupport/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::testing {
namespace {

// The runner itself is exercised through the POSIX shell; on Windows the whole-program
// tests are its check.
bool haveShell() { return std::string(buildOperatingSystem()) != "Windows"; }

TEST(RunProgram, KeepsStreamsApartWithExitCodeFolderAndEnvironment) {
  if (!haveShell()) GTEST_SKIP() << "uses /bin/sh";
  TempDir dir;
  const auto result = runProgram(
      "/bin/sh", {"-c", "printf 'out 中文'; printf 'err' >&2; printf \" $ZV_EXTRA\"; pwd; exit 3"},
      dir.path(), {{"ZV_EXTRA", "a b"}});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.stdoutText,
            "out 中文 a b" + std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(result.stderrText, "err");
}

TEST(RunProgram, PassesArgumentsVerbatim) {
  if (!haveShell()) GTEST_SKIP() << "uses /bin/sh";
  const auto result = runProgram("/bin/sh", {"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done",
                                             "zero", "", "two words", "--x", "\"q\""});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutText, "[][two words][--x][\"q\"]");
}

TEST(RunProgram, InterruptReachesARunningChild) {
  if (!haveShell()) GTEST_SKIP() << "uses /bin/sh";
  TempDir dir;
  RunningProgram child = startProgram(
      {"/bin/sh",
       {"-c", "trap 'echo interrupted; exit 7' INT; : > ready; while :; do sleep 0.05; done"},
       dir.path(),
       {}});
  ASSERT_TRUE(child.started());
  // The trap is in place once the shell has created the file.
  for (int i = 0; i < 2000 && !std::filesystem::exists(dir.file("ready")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.sendInterrupt();
  const auto result = child.wait();
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.stdoutText, "interrupted\n");
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  TempDir dir;
  // POSIX gets as far as the failed exec (127); Windows cannot create the process (-1).
  const auto result = runProgram(dir.file("missing-program"), {});
  EXPECT_TRUE(result.exitCode == 127 || result.exitCode == -1) << result.exitCode;
  EXPECT_EQ(result.stdoutText, "");
}

TEST(WithLfLineEnds, TurnsOnlyCrLfPairsIntoLf) {
  EXPECT_EQ(withLfLineEnds("a\r\nb\rc\n\r\r\n"), "a\nb\rc\n\r\n");
}

}  // namespace
}  // namespace zelvatrin::testing
