/*
 * Checks that each outcome factory fills an Outcome's exit code, status token, summary, both
 * console texts and user message, and that finishRun prints those texts, writes the status report
 * and returns the code. A table of cases is compared field by field in one loop. Separate tests
 * cover the valid output counts listed per input count, the order of merge outputs, the
 * engine-load text for each failure, and finishRun writing to a real temporary folder.
 */
#include "app/outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

// One table row: the built Outcome beside its expected fields. `name` labels the row in failure
// traces, and it also selects the single row, "usage", that expects no status report.
struct OutcomeCase {
  std::string name;
  Outcome outcome;
  std::int32_t code;
  std::string status;
  std::string summary;
  std::string standardError;
  std::string standardOutput;
  std::string message;
};

std::vector<OutcomeCase> outcomeCases() {
  // `s` goes in as the summary so each row can check that it comes back unchanged in
  // report.summary. Rows whose factory takes no summary expect an empty one.
  const std::string s = "Z 7II 8256x5504";
  // The "verified no summary" row shows that an empty summary drops the colon and summary from the
  // OK line. The quiet rows keep their code, token and summary but expect both console texts to be
  // empty.
  return {
      {"usage", outcomeUsageShown("USAGE\n"), 0, "", "", "", "USAGE\n", ""},
      {"bad command line", outcomeBadCommandLine("Unknown option: -x", "USAGE\n"), 2, "USAGE_ERROR",
       "", "[ERROR] Unknown option: -x\n\n", "USAGE\n", "Unknown option: -x"},
      {"parameter file", outcomeParameterFileMissing("/opt/z/prm.bin"), 1, "RUNTIME_ERROR", "",
       "[ERROR] Required camera parameter file not found at:\n        /opt/z/prm.bin\n", "",
       "合成引擎或相机参数组件加载失败，请运行引擎自检或重新安装完整插件包。"},
      {"input folder", outcomeInputFolderMissing("照片 dir"), 2, "USAGE_ERROR", "",
       "[ERROR] Input directory does not exist: 照片 dir\n", "", "输入文件夹不存在：照片 dir"},
      {"input list", outcomeInputListUnreadable("Cannot open list"), 2, "USAGE_ERROR", "",
       "[ERROR] Cannot open list\n", "", "Cannot open list"},
      {"frame not found", outcomeInputFrameNotFound("a.NEF"), 2, "INVALID_INPUT", "",
       "[ERROR] Input .NEF file not found: a.NEF\n", "",
       "找不到输入的 .NEF 原片文件（可能磁盘离线或已被移动）：\na.NEF"},
      {"frame count", outcomeWrongFrameCount(5), 2, "INVALID_INPUT", "",
       "[ERROR] Invalid input .NEF count: 5 (must be exactly 4, 8, 16, or 32).\n", "",
       "当前输入了 5 张照片，尼康像素位移合成要求输入张数必须恰好为 4、8、16 或 32 张 .NEF 原片。"},
      {"preflight", outcomePreflightFailed("问题\n列表"), 3, "INVALID_INPUT", "",
       "[ERROR] Pre-flight Pixel Shift metadata validation failed:\n问题\n列表\n", "",
       "问题\n列表"},
      {"verified", outcomeFramesVerified(16, s, false), 0, "VERIFY_OK", s, "",
       "[OK] Verified 16 Nikon Pixel Shift .NEF frames: Z 7II 8256x5504\n", ""},
      {"verified no summary", outcomeFramesVerified(4, "", false), 0, "VERIFY_OK", "", "",
       "[OK] Verified 4 Nikon Pixel Shift .NEF frames\n", ""},
      {"verified quiet", outcomeFramesVerified(4, s, true), 0, "VERIFY_OK", s, "", "", ""},
      {"no output", outcomeNoOutputPath(s), 2, "USAGE_ERROR", s,
       "[ERROR] At least one output .NEFX path is required (-o <output.nefx>).\n", "",
       "未指定输出 .NEFX 文件路径 (-o <output.nefx>)。"},
      {"split conflict", outcomeSplitConflict(4, 2, s), 2, "USAGE_ERROR", s,
       "[ERROR] --split 4 conflicts with 2 explicit -o arguments.\n", "",
       "--split 参数与 -o 输出路径数量冲突。"},
      {"mode 32", outcomeUnsupportedFrameMode(32, 3, s), 2, "USAGE_ERROR", s,
       "[ERROR] Unsupported (input_count=32, output_count=3) combination.\n"
       "        Valid outputs for 32 inputs: 1, 2, 4, or 8\n",
       "", "不支持将 32 张输入照片拆分为 3 张 .NEFX 输出。"},
      {"output exists", outcomeOutputExists("o.nefx", s), 2, "WRITE_ERROR", s,
       "[ERROR] Output file already exists: o.nefx (pass -f / --force to overwrite).\n", "",
       "目标输出文件已存在：o.nefx"},
      {"output is input", outcomeOutputIsInput("a.NEF", s), 2, "WRITE_ERROR", s,
       "[ERROR] Output file is one of the input frames: a.NEF (choose another output path).\n", "",
       "目标输出文件与输入的 .NEF 原片为同一文件，合成会覆盖原片：a.NEF"},
      {"folder", outcomeOutputFolderNotCreated("/o", "Permission denied", s), 4, "WRITE_ERROR", s,
       "[ERROR] Failed to create output directory '/o': Permission denied\n", "",
       "无法创建输出文件夹：/o (Permission denied)"},
      {"engine load", outcomeEngineNotLoaded("引擎加载失败", s), 1, "RUNTIME_ERROR", s,
       "[ERROR] 引擎加载失败\n", "", "引擎加载失败"},
      {"merged", outcomeMergeSucceeded({"a", "b"}, "[DONE] x\n", false, s), 0, "OK", s, "",
       "[DONE] x\n", ""},
      {"merged quiet", outcomeMergeSucceeded({"a"}, "[DONE] x\n", true, s), 0, "OK", s, "", "", ""},
      {"cancelled", outcomeMergeCancelled(s), 130, "CANCELLED", s,
       "[ABORTED] Pixel Shift merge cancelled by user.\n", "", "用户已取消像素位移合成。"},
      {"not written", outcomeOutputNotWritten(s), 4, "WRITE_ERROR", s, "", "",
       "无法写入目标 .NEFX 文件，请检查目标目录的写入权限以及磁盘剩余空间是否充足。"},
      // Memory, not the frames: the photographer is not sent to check a sound burst.
      {"out of memory", outcomeOutOfMemory(16, s), 1, "COMBINE_FAILED", s,
       "[ERROR] PixelShiftCombine ran out of memory merging 16 .NEF frames. Close other programs "
       "and try again, or split the merge into more outputs.\n",
       "",
       "可用内存不足，像素位移合成未能完成。\n\n请关闭其他占用内存较多的程序后重试，或将这 16 "
       "张 .NEF 拆分为多张 .NEFX 输出以减少所需内存。"},
      {"side file names the input list", outcomeSideFileCollides("--progress-file", "l.txt", s), 2,
       "USAGE_ERROR", s,
       "[ERROR] --progress-file names an input frame, the input list or an output: l.txt (choose "
       "another path).\n",
       "", "--progress-file 指向输入的 .NEF 原片、输入列表文件或输出文件，写入会覆盖它：l.txt"},
  };
}

TEST(Outcomes, CarryTheirCodeTokenTextsAndMessage) {
  for (const auto& testCase : outcomeCases()) {
    SCOPED_TRACE(testCase.name);
    const Outcome& outcome = testCase.outcome;
    EXPECT_EQ(outcome.report.code, testCase.code);
    EXPECT_EQ(outcome.report.status, testCase.status);
    EXPECT_EQ(outcome.report.summary, testCase.summary);
    EXPECT_EQ(outcome.standardError, testCase.standardError);
    EXPECT_EQ(outcome.standardOutput, testCase.standardOutput);
    EXPECT_EQ(outcome.report.message, testCase.message);
    // Every factory in the table leaves writesStatusReport true except outcomeUsageShown.
    EXPECT_EQ(outcome.writesStatusReport, testCase.name != "usage");
  }
}

// The valid output counts depend on the input count. For example, 16 inputs allow 1 or 4 outputs.
// Only the tail after " inputs: " is compared, so the first line naming the rejected pair is not
// checked here.
TEST(Outcomes, UnsupportedModeListsTheValidCountsPerInputCount) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {4, "1\n"}, {8, "1 or 2\n"}, {16, "1 or 4\n"}, {32, "1, 2, 4, or 8\n"}};
  for (const auto& [inputs, list] : cases) {
    SCOPED_TRACE(inputs);
    const std::string text = outcomeUnsupportedFrameMode(inputs, 3, "").standardError;
    const std::string tail = " inputs: " + list;
    // If the text were shorter than the tail, size() minus tail.size() would wrap around and
    // substr would throw. The ASSERT ends the test before that can happen.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// The outputs come back in the order given ("b", "a", "c"), not sorted. A failed merge lists none.
TEST(Outcomes, MergeSucceededListsEveryOutputInOrder) {
  EXPECT_EQ(outcomeMergeSucceeded({"b", "a", "c"}, "", false, "").report.outputs,
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(outcomeEngineFailed(16, "").report.outputs.empty());
}

// A system code that usually means a missing C++ runtime adds the hint to install it.
TEST(Outcomes, EngineNotLoadedTextPerFailure) {
  const std::string runtimeHint =
      "\n请确认系统已安装 Microsoft Visual C++ 2015–2022 Redistributable (x64) 运行库。";
  struct Case {
    EngineLoadFailure failure;
    std::uint32_t systemCode;
    std::string text;
  };
  // Only kLibraryNotLoaded puts the system code into the text. The other two failures are given 0
  // and show that no code appears. Code 193 gets no runtime hint, while 126 and 1157 get it after
  // a newline.
  const std::vector<Case> cases = {
      {EngineLoadFailure::kLibraryMissing, 0,
       "缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。"},
      {EngineLoadFailure::kEntryPointMissing, 0,
       "合成引擎组件校验失败，请重新解压安装完整插件包。"},
      {EngineLoadFailure::kLibraryNotLoaded, 193, "无法加载合成引擎组件（错误码 193）。"},
      {EngineLoadFailure::kLibraryNotLoaded, 126,
       "无法加载合成引擎组件（错误码 126）。" + runtimeHint},
      {EngineLoadFailure::kLibraryNotLoaded, 1157,
       "无法加载合成引擎组件（错误码 1157）。" + runtimeHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engineNotLoadedText(c.failure, c.systemCode), c.text);
  }
}

// The input count, 16, must appear in both the console line and the user message.
TEST(Outcomes, EngineFailureNamesTheCountInBothLanguages) {
  const Outcome outcome = outcomeEngineFailed(16, "S");
  EXPECT_EQ(outcome.report.code, 1);
  EXPECT_EQ(outcome.report.status, "COMBINE_FAILED");
  EXPECT_EQ(outcome.standardError,
            "[ERROR] PixelShiftCombine returned false. Verify that all 16 .NEF files belong to a "
            "single complete Nikon Pixel Shift shooting sequence.\n");
  const std::string expectedMessage =
      "像素位移合成失败，请确认所选照片来自同一次完整的像素变化拍摄序列。\n\n常见原因：\n  1. "
      "所选照片虽为摇摇乐照片，但混入了两次不同拍摄批次的照片；\n  2. "
      "拍摄序列中间缺帧、重帧，或子帧位移顺序不完整（如将 16 张连拍仅截取其中 4/8 "
      "张但位移相位不匹配）；\n  3. 部分 .NEF RAW 图像数据损坏。\n\n请确认所选的 16 张 .NEF "
      "来自同一次完整的像素变化拍摄连拍序列。";
  EXPECT_EQ(outcome.report.message, expectedMessage);
}

// The status file has a non-ASCII name and is passed as UTF-8, so finishRun must turn the string
// back into a path that reaches the same file. The expected report shows its layout: CODE, STATUS,
// a ---MESSAGE--- marker, then the message.
TEST(FinishRun, PrintsBothStreamsWritesTheReportAndReturnsTheCode) {
  testing::TempDir dir;
  const std::string status = pathToUtf8(dir.file("状态.txt"));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Both streams are captured before the call, so each text can be compared exactly, including the
  // blank line that ends the standard error text.
  const int code = finishRun(outcomeBadCommandLine("Unknown option: --x", "U\n"), status);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "U\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] Unknown option: --x\n\n");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(testing::readFileBytes(dir.file("状态.txt")),
            "CODE=2\nSTATUS=USAGE_ERROR\n---MESSAGE---\nUnknown option: --x\n");
}

// This covers two ways to skip the report: a usage outcome with a real path, and a verified
// outcome with an empty path. The quiet verified outcome prints nothing, so the captured output
// holds only the usage text.
TEST(FinishRun, WritesNoReportForUsageOrWithoutAPath) {
  testing::TempDir dir;
  const std::string status = pathToUtf8(dir.file("status.txt"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(finishRun(outcomeUsageShown("U\n"), status), 0);
  EXPECT_EQ(finishRun(outcomeFramesVerified(4, "", true), ""), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "U\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("status.txt")));
}

}  // namespace
}  // namespace zelvatrin
