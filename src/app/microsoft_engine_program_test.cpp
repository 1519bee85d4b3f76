// The program on Windows beside an engine built with Microsoft's compiler: a clang-cl
// stand-in without any runtime that writes down what it received (engine_record.txt beside
// it) and how the process heap stood before and after it freed the Software text, and
// again when the program unloaded it. Set ZELVATRIN_PROGRAM to run this against the
// packaged zelvatrin.exe.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/output_side_files.h"
#include "testsupport/program_sandbox.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin::testing {
namespace {

using Values = std::vector<std::string>;

const std::filesystem::path kStandIn = ZELVATRIN_MICROSOFT_ABI_ENGINE_PATH;

// The values the stand-in wrote down for `key`, in order.
Values recorded(const std::string& record, const std::string& key) {
  std::istringstream lines(record);
  Values values;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

std::string textOf(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

class MicrosoftEngineProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningOnWindows())
      GTEST_SKIP() << "a Windows-only case: the engines are Microsoft-built there";
    if (!std::filesystem::exists(kStandIn))
      GTEST_SKIP() << "the clang-cl stand-in engine was not built";
    std::filesystem::copy_file(kStandIn, sandbox_.binFolder() / "PixelShiftCombine.dll");
    frames_ = sandbox_.writeFrames(4, goodFrameBytes(), "中文 照片/帧 ");
  }

  // Runs a merge into "输出 文件夹/合成.nefx" and returns the stand-in's record.
  std::string merge(const char* mode, std::vector<std::string> arguments, int exitCode) {
    sandbox_.setEngineScript(std::string(mode) + "\n");
    const auto record = sandbox_.binFolder() / "engine_record.txt";
    std::filesystem::remove(record);
    arguments.insert(arguments.begin(), {"-o", sandbox_.workPath("输出 文件夹/合成.nefx"), "-f"});
    const auto result = sandbox_.run(withFrames(arguments, frames_));
    EXPECT_EQ(result.exitCode, exitCode) << result.stderrText;
    return readFileBytes(record);
  }

  // The text reached the engine whole and NUL-terminated, the engine freed exactly the one
  // buffer a long text needs, and the heap was valid throughout and after the program's
  // own cleanup (no double free of the handed-over text).
  static void expectHeapIntact(const std::string& record, std::size_t softwareSize) {
    EXPECT_EQ(recorded(record, "software_terminated"), Values{"true"});
    EXPECT_EQ(recorded(record, "software_inline"), Values{softwareSize <= 15 ? "true" : "false"});
    EXPECT_EQ(recorded(record, "heap_blocks_freed"), Values{softwareSize <= 15 ? "0" : "1"});
    EXPECT_EQ(recorded(record, "heap_valid_at_entry"), Values{"true"});
    EXPECT_EQ(recorded(record, "heap_valid_after_free"), Values{"true"});
    EXPECT_EQ(recorded(record, "heap_valid_at_unload"), Values{"true"});
  }

  ProgramSandbox sandbox_{{EngineCopy::None, true}};
  std::vector<std::string> frames_;
};

TEST_F(MicrosoftEngineProgram, ReceivesEveryArgumentWithChinesePaths) {
  const std::string software = "Zelvatrin 像素位移";
  const std::string record = merge("merge", {"--no-ca-correction", "--software", software}, 0);
  EXPECT_EQ(recorded(record, "input_count"), Values{"4"});
  EXPECT_EQ(recorded(record, "input"), frames_);
  EXPECT_EQ(recorded(record, "output_count"), Values{"1"});
  EXPECT_EQ(recorded(record, "output"),
            Values{sideFilesOf(sandbox_.workPath("输出 文件夹/合成.nefx")).staged});
  EXPECT_EQ(recorded(record, "software"), Values{software});
  EXPECT_EQ(recorded(record, "software_size"), Values{std::to_string(software.size())});
  EXPECT_EQ(recorded(record, "ca_correction"), Values{"false"});
  EXPECT_EQ(recorded(record, "progress_answer"), Values{"false"});
  EXPECT_EQ(recorded(record, "result"), Values{"true"});
  EXPECT_EQ(readFileBytes(pathFromUtf8(sandbox_.workPath("输出 文件夹/合成.nefx"))), "msabi");
  expectHeapIntact(record, software.size());
}

// Inline up to 15 bytes, a plain heap buffer up to 4094, the big-allocation header from
// 4095 bytes (a 4096-byte buffer) on.
TEST_F(MicrosoftEngineProgram, SoftwareTextsOfEverySizeArriveIntact) {
  for (const std::size_t size : std::vector<std::size_t>{0, 14, 15, 16, 4094, 4095, 5000}) {
    SCOPED_TRACE(size);
    const std::string software = textOf(size);
    const std::string record = merge("merge", {"--software", software}, 0);
    EXPECT_EQ(recorded(record, "software_size"), Values{std::to_string(size)});
    // Compared whole, but not printed: a failure shows the sizes above.
    EXPECT_TRUE(recorded(record, "software") == Values{software}) << "the Software text differs";
    EXPECT_EQ(recorded(record, "ca_correction"), Values{"true"});
    expectHeapIntact(record, size);
  }
}

TEST_F(MicrosoftEngineProgram, CallbacksAnswerAndTheOutcomeFollows) {
  const std::string cancelFile = sandbox_.writeWorkFile("cancel.flag", "");
  const std::string progressFile = sandbox_.workPath("progress.txt");
  struct Case {
    const char* mode;
    std::vector<std::string> arguments;
    int exitCode;
    const char* key;  // the stand-in's note of the callback's answer
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"merge", {"--progress-file", progressFile}, 0, "progress_answer", "false"},
      {"cancel", {"--cancel-file", cancelFile}, 130, "progress_calls_until_stop", "1"},
      {"write_error", {}, 4, "write_error_answer", "true"},
      {"fail", {}, 1, "result", "false"},
  };
  const std::string software(5000, 's');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"--software", software});
    const std::string record = merge(c.mode, arguments, c.exitCode);
    EXPECT_EQ(recorded(record, c.key), Values{c.answer});
    expectHeapIntact(record, software.size());
  }
  EXPECT_EQ(readFileBytes(pathFromUtf8(progressFile)), "100\t1\t1\n");
}

}  // namespace
}  // namespace zelvatrin::testing
