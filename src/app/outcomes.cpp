/*
 * Builds an Outcome for each way a run can end, then carries it out. Every outcome function fills
 * a status report (exit code, status word, summary, message) through reported, and most add a
 * console error line through withError. finishRun writes stderr, then stdout in one write, then
 * the status report when writesStatusReport is set, and returns the report's code as the exit
 * code. Report messages are Chinese texts, while console texts are English. Exit codes group
 * causes: 0 success, 1 runtime or engine faults, 2 usage, input and most output refusals, 3 bad or
 * changed frames, 4 failed writes, 130 cancellation.
 */
#include "app/outcomes.h"

#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "platform/one_line_text.h"
#include "report/status_report.h"

namespace zelvatrin {
namespace {

// Each code is both the process exit code and the code stored in the status report.
constexpr std::int32_t kExitOk = 0;
constexpr std::int32_t kExitRuntime = 1;
constexpr std::int32_t kExitUsage = 2;
constexpr std::int32_t kExitValidation = 3;
constexpr std::int32_t kExitWrite = 4;
// 130 follows the shell convention of 128 plus the interrupt signal number for a run stopped by
// the user.
constexpr std::int32_t kExitCancelled = 130;

// Windows' codes for "the module or one of its dependencies was not found" and "a needed
// library was not found": both usually mean the C++ runtime is not installed.
constexpr std::uint32_t kModuleNotFound = 126;
constexpr std::uint32_t kDependencyNotFound = 1157;

// One outcome with a status report; the console texts are added by the caller.
Outcome reported(std::int32_t code, const char* status, std::string summary, std::string message) {
  // Only the report fields are set here; console texts and writesStatusReport are left as Outcome
  // initializes them, for the caller to adjust.
  Outcome outcome;
  outcome.report.code = code;
  outcome.report.status = status;
  outcome.report.summary = std::move(summary);
  outcome.report.message = std::move(message);
  return outcome;
}

// Takes and returns the outcome by value, so calls nest as withError(reported(...), text) in one
// expression.
Outcome withError(Outcome outcome, std::string standardError) {
  outcome.standardError = std::move(standardError);
  return outcome;
}

std::string decimal(std::uint64_t number) { return std::to_string(number); }

// The output counts a frame count allows, as the unsupported-mode hint lists them.
const char* validOutputCounts(std::uint32_t inputCount) {
  // For example 16 gives "1 or 4". Any other count gives an empty text, which leaves the hint's
  // list blank.
  switch (inputCount) {
    case 4: return "1";
    case 8: return "1 or 2";
    case 16: return "1 or 4";
    case 32: return "1, 2, 4, or 8";
    default: return "";
  }
}

void writeStderr(const std::string& text) {
  // Nothing is written for an empty text. The flush sends each message out at once, before the
  // stdout text that finishRun writes next.
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// The order is stderr, stdout, status file. The return value is the report's code even when no
// report is written, as for help.
int finishRun(const Outcome& outcome, const std::string& statusFile) {
  writeStderr(outcome.standardError);
  if (!outcome.standardOutput.empty()) writeStdoutAtOnce(outcome.standardOutput);
  if (outcome.writesStatusReport) writeStatusReport(statusFile, outcome.report);
  return outcome.report.code;
}

// Help goes to stdout with exit 0 and no status report, so no status file is touched.
Outcome outcomeUsageShown(const std::string& usage) {
  Outcome outcome;
  outcome.report.code = kExitOk;
  outcome.standardOutput = usage;
  outcome.writesStatusReport = false;
  return outcome;
}

// The parser error goes to stderr followed by a blank line, then the full usage text to stdout;
// exit 2 with USAGE_ERROR.
Outcome outcomeBadCommandLine(const std::string& parserError, const std::string& usage) {
  Outcome outcome = reported(kExitUsage, "USAGE_ERROR", "", parserError);
  outcome.standardError = "[ERROR] " + parserError + "\n\n";
  outcome.standardOutput = usage;
  return outcome;
}

// Exit 1. The console shows the missing path on its own indented second line, while the report
// message does not include the path.
Outcome outcomeParameterFileMissing(const std::string& parameterFilePath) {
  return withError(
      reported(kExitRuntime, "RUNTIME_ERROR", "",
               "合成引擎或相机参数组件加载失败，请运行引擎自检或重新安装完整插件包。"),
      "[ERROR] Required camera parameter file not found at:\n        " + parameterFilePath + "\n");
}

// The engine would refuse it too, but its failure would read as the frames' fault.
Outcome outcomeParameterFileDamaged(const std::string& parameterFilePath) {
  return withError(reported(kExitRuntime, "RUNTIME_ERROR", "",
                            "相机参数文件已损坏，请重新安装完整插件包：" + parameterFilePath),
                   "[ERROR] Camera parameter file is damaged: " + parameterFilePath + "\n");
}

// The folder appears in both texts as the user typed it, not as a resolved path.
Outcome outcomeInputFolderMissing(const std::string& folderAsTyped) {
  return withError(reported(kExitUsage, "USAGE_ERROR", "", "输入文件夹不存在：" + folderAsTyped),
                   "[ERROR] Input directory does not exist: " + folderAsTyped + "\n");
}

Outcome outcomeInputListUnreadable(const std::string& readerError) {
  return withError(reported(kExitUsage, "USAGE_ERROR", "", readerError),
                   "[ERROR] " + readerError + "\n");
}

// Status INVALID_INPUT with the usage exit code 2; the report message puts the input name on a
// second line.
Outcome outcomeInputFrameNotFound(const std::string& inputAsNamed) {
  return withError(
      reported(kExitUsage, "INVALID_INPUT", "",
               "找不到输入的 .NEF 原片文件（可能磁盘离线或已被移动）：\n" + inputAsNamed),
      "[ERROR] Input .NEF file not found: " + inputAsNamed + "\n");
}

Outcome outcomeWrongFrameCount(std::uint32_t inputCount) {
  const std::string count = decimal(inputCount);
  return withError(
      reported(kExitUsage, "INVALID_INPUT", "",
               "当前输入了 " + count +
                   " 张照片，尼康像素位移合成要求输入张数必须恰好为 4、8、16 或 32 张 .NEF 原片。"),
      "[ERROR] Invalid input .NEF count: " + count + " (must be exactly 4, 8, 16, or 32).\n");
}

// Exit 3. The validation message follows the console heading on its own line and is the whole
// report message.
Outcome outcomePreflightFailed(const std::string& validationMessage) {
  return withError(
      reported(kExitValidation, "INVALID_INPUT", "", validationMessage),
      "[ERROR] Pre-flight Pixel Shift metadata validation failed:\n" + validationMessage + "\n");
}

// Exit 0 with VERIFY_OK. The console line is left out under --quiet, and a non-empty summary
// follows a colon, e.g. 8 frames with summary S give "[OK] Verified 8 ... .NEF frames: S".
Outcome outcomeFramesVerified(std::uint32_t inputCount, const std::string& summary, bool quiet) {
  Outcome outcome = reported(kExitOk, "VERIFY_OK", summary, "");
  if (!quiet) {
    outcome.standardOutput = "[OK] Verified " + decimal(inputCount) +
                             " Nikon Pixel Shift .NEF frames" +
                             (summary.empty() ? "" : ": " + summary) + "\n";
  }
  return outcome;
}

// The summary travels in the report even though this is a usage error.
Outcome outcomeNoOutputPath(const std::string& summary) {
  return withError(reported(kExitUsage, "USAGE_ERROR", summary,
                            "未指定输出 .NEFX 文件路径 (-o <output.nefx>)。"),
                   "[ERROR] At least one output .NEFX path is required (-o <output.nefx>).\n");
}

// Example: --split 4 with two -o paths gives "--split 4 conflicts with 2 explicit -o arguments.".
Outcome outcomeSplitConflict(std::uint32_t split, std::size_t outputPathCount,
                             const std::string& summary) {
  return withError(
      reported(kExitUsage, "USAGE_ERROR", summary, "--split 参数与 -o 输出路径数量冲突。"),
      "[ERROR] --split " + decimal(split) + " conflicts with " + decimal(outputPathCount) +
          " explicit -o arguments.\n");
}

// Example: 16 inputs and 2 outputs give "Unsupported (input_count=16, output_count=2)
// combination." and an indented second line listing "1 or 4".
Outcome outcomeUnsupportedFrameMode(std::uint32_t inputCount, std::uint32_t outputCount,
                                    const std::string& summary) {
  const std::string inputs = decimal(inputCount);
  const std::string outputs = decimal(outputCount);
  return withError(
      reported(kExitUsage, "USAGE_ERROR", summary,
               "不支持将 " + inputs + " 张输入照片拆分为 " + outputs + " 张 .NEFX 输出。"),
      "[ERROR] Unsupported (input_count=" + inputs + ", output_count=" + outputs +
          ") combination.\n        Valid outputs for " + inputs +
          " inputs: " + validOutputCounts(inputCount) + "\n");
}

// An existing output is refused with exit 2 but status WRITE_ERROR; the console hint names -f /
// --force.
Outcome outcomeOutputExists(const std::string& outputPath, const std::string& summary) {
  return withError(
      reported(kExitUsage, "WRITE_ERROR", summary, "目标输出文件已存在：" + outputPath),
      "[ERROR] Output file already exists: " + outputPath + " (pass -f / --force to overwrite).\n");
}

Outcome outcomeOutputNotAFile(const std::string& outputPath, const std::string& summary) {
  return withError(
      reported(kExitUsage, "WRITE_ERROR", summary, "目标输出路径不是普通文件：" + outputPath),
      "[ERROR] Output path is not a regular file: " + outputPath + " (choose a file name).\n");
}

// The path is shown only as printableUtf8Line renders it, in both the report and the console line;
// the raw bytes are never echoed.
Outcome outcomeOutputNameUnusable(const std::string& outputPath, const std::string& summary) {
  const std::string shown = printableUtf8Line(outputPath);
  return withError(reported(kExitUsage, "USAGE_ERROR", summary,
                            "输出路径含有控制字符或无效的 UTF-8 编码，请换一个文件名：" + shown),
                   "[ERROR] Output path holds control characters or bytes that are not UTF-8: " +
                       shown + " (choose another name).\n");
}

Outcome outcomeOutputBusy(const std::string& outputPath, const std::string& summary) {
  return withError(
      reported(kExitUsage, "WRITE_ERROR", summary,
               "另一个合成任务正在写入该输出文件，请等待其完成或换一个输出路径：" + outputPath),
      "[ERROR] Another run is writing " + outputPath +
          " (wait for it or choose another output).\n");
}

Outcome outcomeOutputIsInput(const std::string& outputPath, const std::string& summary) {
  return withError(
      reported(kExitUsage, "WRITE_ERROR", summary,
               "目标输出文件与输入的 .NEF 原片为同一文件，合成会覆盖原片：" + outputPath),
      "[ERROR] Output file is one of the input frames: " + outputPath +
          " (choose another output path).\n");
}

Outcome outcomeOutputNamedTwice(const std::string& outputPath, const std::string& summary) {
  return withError(reported(kExitUsage, "WRITE_ERROR", summary,
                            "多个输出指向同一个文件，后写的输出会覆盖先写的：" + outputPath),
                   "[ERROR] Two outputs name the same file: " + outputPath +
                       " (give every output its own path).\n");
}

// option is the flag as it should appear in both messages. It must be exactly "--status-file" for
// the report to be suppressed below.
Outcome outcomeSideFileCollides(const std::string& option, const std::string& path,
                                const std::string& summary) {
  Outcome outcome = withError(
      reported(kExitUsage, "USAGE_ERROR", summary,
               option + " 指向输入的 .NEF 原片、输入列表文件或输出文件，写入会覆盖它：" + path),
      "[ERROR] " + option + " names an input frame, the input list or an output: " + path +
          " (choose another path).\n");
  // A refused status file is never written; a refused progress or cancel file leaves the
  // status file, already checked, free to report the refusal to the plug-in.
  outcome.writesStatusReport = option != "--status-file";
  return outcome;
}

Outcome outcomeOutputFolderNotCreated(const std::string& folder, const std::string& systemText,
                                      const std::string& summary) {
  return withError(
      reported(kExitWrite, "WRITE_ERROR", summary,
               "无法创建输出文件夹：" + folder + " (" + systemText + ")"),
      "[ERROR] Failed to create output directory '" + folder + "': " + systemText + "\n");
}

// Only kLibraryNotLoaded uses systemCode. It shows the code and, for 126 or 1157, adds a hint to
// install the C++ runtime. kNone, and any value outside the listed cases, falls through to the
// empty text after the switch.
std::string engineNotLoadedText(EngineLoadFailure failure, std::uint32_t systemCode) {
  switch (failure) {
    case EngineLoadFailure::kNone: break;
    case EngineLoadFailure::kLibraryMissing:
      return "缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。";
    case EngineLoadFailure::kEntryPointMissing:
      return "合成引擎组件校验失败，请重新解压安装完整插件包。";
    case EngineLoadFailure::kLibraryNotLoaded: {
      std::string text = "无法加载合成引擎组件（错误码 " + decimal(systemCode) + "）。";
      if (systemCode == kModuleNotFound || systemCode == kDependencyNotFound) {
        text += "\n请确认系统已安装 Microsoft Visual C++ 2015–2022 Redistributable (x64) 运行库。";
      }
      return text;
    }
  }
  return "";
}

// The same load text becomes both the report message and the stderr line, so callers pass in the
// text engineNotLoadedText chose.
Outcome outcomeEngineNotLoaded(const std::string& loadText, const std::string& summary) {
  return withError(reported(kExitRuntime, "RUNTIME_ERROR", summary, loadText),
                   "[ERROR] " + loadText + "\n");
}

// Success stores the output paths in the report. The completion block reaches stdout only without
// --quiet, and nothing goes to stderr.
Outcome outcomeMergeSucceeded(const std::vector<std::string>& outputs,
                              const std::string& completionBlock, bool quiet,
                              const std::string& summary) {
  Outcome outcome = reported(kExitOk, "OK", summary, "");
  outcome.report.outputs = outputs;
  if (!quiet) outcome.standardOutput = completionBlock;
  return outcome;
}

// Exit 130 with status CANCELLED and an [ABORTED] console line rather than [ERROR].
Outcome outcomeMergeCancelled(const std::string& summary) {
  return withError(reported(kExitCancelled, "CANCELLED", summary, "用户已取消像素位移合成。"),
                   "[ABORTED] Pixel Shift merge cancelled by user.\n");
}

// Exit 4 with the report only. outcomeOutputMissing builds on this and adds its own console line.
Outcome outcomeOutputNotWritten(const std::string& summary) {
  // The write-error callback has already said so on the console.
  return reported(kExitWrite, "WRITE_ERROR", summary,
                  "无法写入目标 .NEFX 文件，请检查目标目录的写入权限以及磁盘剩余空间是否充足。");
}

// Reuses the write-failure report unchanged, so the report reads the same whether writing failed
// or the engine claimed success without producing a file; only stderr differs.
Outcome outcomeOutputMissing(const std::string& outputPath, const std::string& summary) {
  Outcome outcome = outcomeOutputNotWritten(summary);
  outcome.standardError =
      "[ERROR] PixelShiftCombine reported success, but the output is not a file: " + outputPath +
      "\n";
  return outcome;
}

// Exit 4. Both texts carry the system's error text in parentheses and state that existing files
// were left as they were.
Outcome outcomeOutputNotCommitted(const std::string& outputPath, const std::string& systemText,
                                  const std::string& summary) {
  return withError(reported(kExitWrite, "WRITE_ERROR", summary,
                            "无法将合成结果放到目标位置，原有文件均保持不变：" + outputPath + " (" +
                                systemText + ")"),
                   "[ERROR] Failed to put the merged output in place: " + outputPath + " (" +
                       systemText + "); every output is as it was before.\n");
}

// Exit 3 with INVALID_INPUT, as for failed pre-flight metadata; both texts say the merged result
// was discarded.
Outcome outcomeFrameChanged(const std::string& framePath, const std::string& summary) {
  return withError(
      reported(kExitValidation, "INVALID_INPUT", summary,
               "输入的 .NEF 原片在合成过程中被修改或替换，合成结果已丢弃：" + framePath),
      "[ERROR] Input frame changed during the merge: " + framePath +
          " (the merge was discarded).\n");
}

// Exit 1 with COMBINE_FAILED. The count appears in the closing sentence of the report and once in
// the console line.
Outcome outcomeEngineFailed(std::uint32_t inputCount, const std::string& summary) {
  const std::string count = decimal(inputCount);
  return withError(
      reported(kExitRuntime, "COMBINE_FAILED", summary,
               "像素位移合成失败，请确认所选照片来自同一次完整的像素变化拍摄序列。\n\n"
               "常见原因：\n"
               "  1. 所选照片虽为摇摇乐照片，但混入了两次不同拍摄批次的照片；\n"
               "  2. 拍摄序列中间缺帧、重帧，或子帧位移顺序不完整（如将 16 张连拍仅截取其中 "
               "4/8 张但位移相位不匹配）；\n"
               "  3. 部分 .NEF RAW 图像数据损坏。\n\n"
               "请确认所选的 " +
                   count + " 张 .NEF 来自同一次完整的像素变化拍摄连拍序列。"),
      "[ERROR] PixelShiftCombine returned false. Verify that all " + count +
          " .NEF files belong to a single complete Nikon Pixel Shift shooting sequence.\n");
}

// Same exit code and status as a failed merge; the two are told apart only by the message, which
// suggests closing programs or splitting into more outputs.
Outcome outcomeOutOfMemory(std::uint32_t inputCount, const std::string& summary) {
  const std::string count = decimal(inputCount);
  return withError(
      reported(
          kExitRuntime, "COMBINE_FAILED", summary,
          "可用内存不足，像素位移合成未能完成。\n\n请关闭其他占用内存较多的程序后重试，或将这 " +
              count + " 张 .NEF 拆分为多张 .NEFX 输出以减少所需内存。"),
      "[ERROR] PixelShiftCombine ran out of memory merging " + count +
          " .NEF frames. Close other programs and try again, or split the merge into more outputs.\n");
}

}  // namespace zelvatrin
