/*
 * Runs the built program with --check in sandboxes that vary the engine library (present, absent,
 * a folder, without its entry point, cut in half) and the parameter file (present, absent, empty,
 * a folder). Each case checks the exit code, the report lines, the verdict at the end of stdout,
 * the exact stderr text, and that no status file is written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/program_sandbox.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"

namespace zelvatrin::testing {
namespace {

constexpr const char* kReady = "[OK] Standalone runtime environment is valid and ready.\n";
constexpr const char* kLibraryMissing =
    "[ERROR] 缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。\n";
constexpr const char* kEntryMissing = "[ERROR] 合成引擎组件校验失败，请重新解压安装完整插件包。\n";

// The seven report lines, with the entry address line checked only for "resolved or not".
void expectReport(const ProgramSandbox& sandbox, const std::string& stdoutText, bool entryResolved,
                  const std::string& parameterStatus) {
  // Every path line is built from the absolute bin folder, the same form the program reports.
  const std::string base = pathToUtf8(absoluteForm(sandbox.binFolder()));
  const std::string lines[] = {
      "=== Zelvatrin Runtime Self-Check ===\n",
      std::string("  Platform            : ") + buildOperatingSystem() + " (" +
          buildArchitecture() + ")\n",
      "  Engine Library Path : " + pathToUtf8(pathFromUtf8(base) / engineLibraryFileName()) + "\n",
      "  Host Base Path      : " + base + "\n",
      "  Expected prm.bin    : " + pathToUtf8(pathFromUtf8(base) / "prm.bin") + "\n",
      "  prm.bin Status      : " + parameterStatus + "\n",
  };
  // Each line may appear anywhere in the output; only the heading is pinned to the start.
  for (const auto& line : lines) EXPECT_NE(stdoutText.find(line), std::string::npos) << line;
  EXPECT_EQ(stdoutText.rfind("=== Zelvatrin Runtime Self-Check ===\n", 0), 0u);
  // The address value varies from run to run, so only whether it is exactly 0x0 is compared; only
  // Engine::Present expects a resolved entry, so a cut-short library must print 0x0 too.
  const bool zeroAddress = stdoutText.find("  PixelShiftCombine   : 0x0\n") != std::string::npos;
  EXPECT_EQ(zeroAddress, !entryResolved);
  EXPECT_NE(stdoutText.find("  PixelShiftCombine   : 0x"), std::string::npos);
}

// A library cut off in the middle (an interrupted copy) is refused before the system
// loader maps it, with the code the system gives a bad image.
const std::string kBadImage = std::string("[ERROR] 无法加载合成引擎组件（错误码 ") +
                              (runningOnWindows() ? "193" : "8") + "）。\n";

// A 100000-byte library is cut to 50000 bytes.
void truncateToHalf(const std::filesystem::path& file) {
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

TEST(SelfCheckProgram, ReportsEveryStateOfTheEnvironment) {
  enum class Prm { Present, Missing, Empty, Folder };
  enum class Engine { Present, Missing, Folder, NoEntry, Truncated };
  struct Case {
    const char* name;
    Engine engine;
    Prm prm;
    int exitCode;
    const char* stdoutVerdict;
    const char* stderrText;
  };
  const Case cases[] = {
      {"all present", Engine::Present, Prm::Present, 0, kReady, ""},
      {"engine missing", Engine::Missing, Prm::Present, 1, "", kLibraryMissing},
      {"engine is a folder", Engine::Folder, Prm::Present, 1, "", kLibraryMissing},
      {"entry point missing", Engine::NoEntry, Prm::Present, 1, "", kEntryMissing},
      {"engine cut short", Engine::Truncated, Prm::Present, 1, "", kBadImage.c_str()},
      {"engine and prm.bin missing", Engine::Missing, Prm::Missing, 1, "", kLibraryMissing},
      {"prm.bin missing", Engine::Present, Prm::Missing, 1, "", nullptr},
      {"prm.bin empty", Engine::Present, Prm::Empty, 1, "", nullptr},
      {"prm.bin a folder", Engine::Present, Prm::Folder, 1, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncated starts from the scripted copy so there is a real library to cut; Folder and
    // Missing copy none, and Folder then puts a directory where the library would be.
    const bool scripted = c.engine == Engine::Present || c.engine == Engine::Truncated;
    const EngineCopy copy = scripted                      ? EngineCopy::Scripted
                            : c.engine == Engine::NoEntry ? EngineCopy::WithoutEntryPoint
                                                          : EngineCopy::None;
    // The second field says whether the parameter file is copied in; the Empty and Folder cases
    // make their own.
    ProgramSandbox sandbox({copy, c.prm == Prm::Present});
    if (c.engine == Engine::Folder) {
      std::filesystem::create_directory(sandbox.binFolder() / engineLibraryFileName());
    }
    if (c.engine == Engine::Truncated)
      truncateToHalf(sandbox.binFolder() / engineLibraryFileName());
    if (c.prm == Prm::Empty) std::ofstream(sandbox.binFolder() / "prm.bin", std::ios::trunc);
    if (c.prm == Prm::Folder) std::filesystem::create_directory(sandbox.binFolder() / "prm.bin");

    // --quiet and --verify-only change nothing: the self-check always speaks in full.
    const auto result = sandbox.run(
        {"--quiet", "--check", "--verify-only", "--status-file", sandbox.workPath("status.txt")});
    const std::string out = withLfLineEnds(result.stdoutText);
    const std::string err = withLfLineEnds(result.stderrText);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The copied parameter file is 17 bytes; an empty one or a folder reads as MISSING, the same
    // as an absent one.
    const std::string parameterStatus =
        c.prm == Prm::Present ? "FOUND (17 bytes)" : std::string("MISSING");
    expectReport(sandbox, out, c.engine == Engine::Present, parameterStatus);
    const std::string tail = c.stdoutVerdict;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // nullptr marks the missing-parameter-file cases, whose stderr holds a sandbox-specific path
    // and so is built here.
    if (c.stderrText != nullptr) {
      EXPECT_EQ(err, c.stderrText);
    } else {
      const std::string base = pathToUtf8(absoluteForm(sandbox.binFolder()));
      EXPECT_EQ(err, "[ERROR] Required camera parameter file not found at:\n        " +
                         pathToUtf8(pathFromUtf8(base) / "prm.bin") +
                         "\n        Ensure 'prm.bin' resides directly next to zelvatrin.exe.\n");
    }
    // --status-file is given but the self-check writes no status file.
    EXPECT_FALSE(pathExists(pathFromUtf8(sandbox.workPath("status.txt"))));
  }
}

}  // namespace
}  // namespace zelvatrin::testing
