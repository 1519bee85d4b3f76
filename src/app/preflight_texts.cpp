/*
 * Turns a PreflightFinding into the text the user reads. preflightProblemText switches on the
 * problem kind and hands it to one builder per kind. Each builder puts together a header with
 * counts, a bullet list and closing advice. Every list is built by listOf, which shows at most ten
 * frames plus an overflow line and labels each frame through a Label callback, falling back to the
 * frame's model when the label is empty. preflightSummaryText gives the one-line summary for a
 * sequence that passed. All pieces are concatenated through joined.
 */
#include "app/preflight_texts.h"

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/fs.h"

namespace zelvatrin {
namespace {

// Lists show at most ten frames; any frames past the tenth are only counted in the overflow line.
constexpr std::size_t kMaxListedFrames = 10;

// This advice closes both the mixed-cameras text and the mixed-bursts text.
const char* const kOneSequenceAdvice = "\n请确保单次选中的照片全部来自同一次像素位移拍摄序列。";

// The pieces appended in turn: GCC 12 at -O3 takes a literal put in front of a temporary
// string for an overlapping copy (-Wrestrict).
template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
  // The left fold expands to ((text += p1) += p2)..., so pieces of any type that std::string's +=
  // accepts are appended in the order given.
  std::string text;
  (text += ... += pieces);
  return text;
}

// Positions are zero-based and shown one-based, so position 0 reads "#1".
std::string positionText(std::size_t position) { return joined("#", std::to_string(position + 1)); }

std::string sizeText(std::uint32_t width, std::uint32_t height) {
  return joined(std::to_string(width), " × ", std::to_string(height));
}

// A zero width or height means the size is unknown; such a frame gets no size in brackets.
bool hasSize(const FlaggedFrame& frame) { return frame.width != 0 && frame.height != 0; }

using Label = std::function<std::string(const FlaggedFrame&)>;

// Each of the first ten frames becomes "  • #n  name" plus the label when it is non-empty, or else
// "(model)" when the model is non-empty. For example, position 2, path ".../c.NEF", model "Z f"
// and an empty label give "  • #3  c.NEF (Z f)". With 12 frames, ten lines are followed by "  • …
// 等共 12 张照片".
std::string listOf(const std::vector<FlaggedFrame>& frames, const Label& label) {
  std::string list;
  for (std::size_t i = 0; i < frames.size() && i < kMaxListedFrames; ++i) {
    const FlaggedFrame& frame = frames[i];
    const std::string named = label(frame);
    list += "  • #" + std::to_string(frame.position + 1) + "  " + displayFileName(frame.path);
    if (!named.empty()) {
      list += " " + named;
    } else if (!frame.model.empty()) {
      list += " (" + frame.model + ")";
    }
    list += "\n";
  }
  if (frames.size() > kMaxListedFrames) {
    list += "  • … 等共 " + std::to_string(frames.size()) + " 张照片\n";
  }
  return list;
}

// The empty label makes listOf fall back to the frame's model.
std::string byModel(const FlaggedFrame&) { return {}; }

// The burst as the photographer finds it on the card: its folder and its first file number.
std::string burstText(const nef_metadata::BurstRecord& burst) {
  std::string number = std::to_string(burst.firstNumber());
  // The first file number is zero-padded to at least four digits: 103 becomes "0103", and longer
  // numbers are kept whole.
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return joined("文件夹 ", std::to_string(burst.folder()), " 中编号 ", number, " 起的连拍");
}

std::string shotText(std::uint32_t shot) { return joined("第 ", std::to_string(shot), " 帧"); }

// Frames of one of the four classes the inspection sorts every frame into.
std::string frameClassText(const PreflightFinding& finding) {
  // n counts the flagged frames. NotPixelShift also states frameCount, the number of frames
  // selected. Unreadable and NotPixelShift list each frame's model, while AlreadyMerged and the
  // default branch, reached for Not14Bit, give every frame one fixed label.
  const std::string n = std::to_string(finding.frames.size());
  switch (finding.problem) {
    case PreflightProblem::Unreadable:
      return joined("检测到 ", n, " 个无法读取或非尼康 RAW (.NEF) 格式的文件：\n\n",
                    listOf(finding.frames, byModel),
                    "\n请确认所选照片均为本地磁盘上完整、未离线的尼康 .NEF 原片。");
    case PreflightProblem::AlreadyMerged:
      return joined("检测到 ", n,
                    " 个文件已经是合成后的 .NEFX 文件（不能再次作为摇摇乐输入源）：\n\n",
                    frameListText(finding.frames, "[已合成 .NEFX]"),
                    "\n请在 Lightroom 中取消勾选已合成的 .NEFX 文件，仅选中原始拍摄的 .NEF 序列。");
    case PreflightProblem::NotPixelShift:
      return joined(
          "所选的 ", std::to_string(finding.frameCount), " 张照片中，有 ", n,
          " 张不是使用尼康「像素变化拍摄（摇摇乐）」模式生成的照片：\n\n",
          listOf(finding.frames, byModel),
          "\n仅支持在尼康相机（如 Zf / Z8 / Z9 / Z6III / Z5II 等）开启「像素变化拍摄」连拍生成的 "
          "4 / 8 / 16 / 32 张 .NEF 原片序列。");
    default:
      return joined("检测到 ", n, " 张照片的 RAW 位深不是 14-bit：\n\n",
                    frameListText(finding.frames, "[非 14-bit RAW]"),
                    "\n尼康像素位移合成引擎仅支持 14-bit .NEF 原始照片。");
  }
}

// Each frame is labeled with its declared size, for example "[60000 × 60000]".
std::string oversizedText(const PreflightFinding& finding) {
  return joined("检测到 ", std::to_string(finding.frames.size()),
                " 张照片声明的 RAW 图像尺寸超出任何相机的传感器（文件可能已损坏）：\n\n",
                listOf(finding.frames,
                       [](const FlaggedFrame& frame) {
                         return joined("[", sizeText(frame.width, frame.height), "]");
                       }),
                "\n请确认所选照片均为相机拍摄的完整、未损坏的 .NEF 原片。");
}

// The reference frame is named with its position, file and model, and with its size only when both
// sides are known. The frames that do not match it are then listed with their models.
std::string mixedCamerasText(const PreflightFinding& finding) {
  const FlaggedFrame& reference = finding.reference;
  std::string text =
      joined("所选照片来自不同相机型号或不同传感器画幅尺寸，无法合并为同一张 .NEFX：\n\n基准照片 ",
             positionText(reference.position), " (", displayFileName(reference.path), ")：",
             reference.model);
  if (hasSize(reference)) text += joined(" [", sizeText(reference.width, reference.height), "]");
  return joined(text, "\n不一致的照片：\n", listOf(finding.frames, byModel), kOneSequenceAdvice);
}

// Frames that repeat an earlier one: what they repeat, then the list.
std::string repeatsText(const PreflightFinding& finding, const char* repeatedWhat,
                        const Label& label, const char* advice) {
  // repeatsText serves both RepeatedFiles and RepeatedShots: repeatedWhat finishes the header, and
  // the label names the earlier frame each one repeats.
  return joined("检测到 ", std::to_string(finding.frames.size()), " 张照片与前面的照片",
                repeatedWhat, "：\n\n", listOf(finding.frames, label), advice);
}

// Both the reference and every listed frame are named by their own burst, so the user can see
// which bursts were mixed.
std::string mixedBurstsText(const PreflightFinding& finding) {
  const FlaggedFrame& reference = finding.reference;
  return joined(
      "所选照片混入了不同批次的像素位移连拍，无法合并为同一张 .NEFX：\n\n基准照片 ",
      positionText(reference.position), " (", displayFileName(reference.path), ")：",
      burstText(reference.burst), "\n不属于同一次连拍的照片：\n",
      listOf(finding.frames,
             [](const FlaggedFrame& frame) { return joined("[", burstText(frame.burst), "]"); }),
      kOneSequenceAdvice);
}

// The header names the missing shot, and each listed frame is labeled with its own shot number.
std::string missingShotText(const PreflightFinding& finding) {
  return joined("所选照片在同一次连拍中不连续，缺少", shotText(finding.missingShot), "：\n\n",
                listOf(finding.frames,
                       [](const FlaggedFrame& frame) {
                         return joined("[", shotText(frame.burst.shotNumber), "]");
                       }),
                "\n请选中同一次像素位移连拍中连续拍摄的全部照片，中间不能缺帧。");
}

}  // namespace

std::string frameListText(const std::vector<FlaggedFrame>& frames, const std::string& label) {
  // The lambda returns the same label for every frame; an empty label leaves the model shown
  // instead.
  return listOf(frames, [&](const FlaggedFrame&) { return label; });
}

std::string preflightProblemText(const PreflightFinding& finding) {
  switch (finding.problem) {
    // Only None gives ""; every other problem kind has a builder.
    case PreflightProblem::None: return {};
    case PreflightProblem::Unreadable:
    case PreflightProblem::AlreadyMerged:
    case PreflightProblem::NotPixelShift:
    case PreflightProblem::Not14Bit: return frameClassText(finding);
    case PreflightProblem::OversizedFrames: return oversizedText(finding);
    case PreflightProblem::MixedCameras: return mixedCamerasText(finding);
    case PreflightProblem::RepeatedFiles:
      return repeatsText(
          finding, "是同一个文件（同一张照片被重复选中）",
          [](const FlaggedFrame& frame) {
            return joined("[与 ", positionText(frame.repeats), " 为同一文件]");
          },
          "\n每张照片只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。");
    case PreflightProblem::MixedBursts: return mixedBurstsText(finding);
    case PreflightProblem::RepeatedShots:
      return repeatsText(
          finding, "是同一次连拍中的同一帧（同一帧被重复选中）",
          [](const FlaggedFrame& frame) {
            return joined("[", shotText(frame.burst.shotNumber), "，与 ",
                          positionText(frame.repeats), " 重复]");
          },
          "\n每一帧只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。");
    case PreflightProblem::MissingShot: return missingShotText(finding);
  }
  // Reached only by a problem value that none of the cases above names.
  return {};
}

// "14-bit" only when every frame said so; a frame without BitsPerSample passes unnamed.
std::string preflightSummaryText(const PreflightFinding& finding) {
  const FlaggedFrame& reference = finding.reference;
  // Without a model the summary starts "Nikon RAW". The size part is added only when both sides
  // are non-zero, for example "NIKON Z8 (8256 × 5504, 14-bit .NEF)".
  std::string summary = reference.model.empty() ? std::string("Nikon RAW") : reference.model;
  if (hasSize(reference)) {
    summary += joined(" (", sizeText(reference.width, reference.height),
                      finding.all14Bit ? ", 14-bit .NEF)" : ", .NEF)");
  }
  return summary;
}

}  // namespace zelvatrin
