#include "nef/preflight.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "nef/burst_facts.h"
#include "nef/sequence_checks.h"
#include "platform/fs.h"

namespace zelvatrin {
namespace {

constexpr std::size_t kMaxListedFrames = 10;

// Problem classes in the order they are reported: only the first non-empty one is.
struct ProblemClass {
  FrameStatus status;
  const char* label;
};
constexpr std::array<ProblemClass, 4> kProblemClasses{{
    {FrameStatus::Unreadable, ""},
    {FrameStatus::AlreadyMerged, "[已合成 .NEFX]"},
    {FrameStatus::NotPixelShift, ""},
    {FrameStatus::Not14Bit, "[非 14-bit RAW]"},
}};

std::string problemHeader(FrameStatus status, std::size_t count, std::size_t total) {
  const std::string n = std::to_string(count);
  switch (status) {
    case FrameStatus::Unreadable:
      return "检测到 " + n + " 个无法读取或非尼康 RAW (.NEF) 格式的文件：\n\n";
    case FrameStatus::AlreadyMerged:
      return "检测到 " + n + " 个文件已经是合成后的 .NEFX 文件（不能再次作为摇摇乐输入源）：\n\n";
    case FrameStatus::NotPixelShift:
      return "所选的 " + std::to_string(total) + " 张照片中，有 " + n +
             " 张不是使用尼康「像素变化拍摄（摇摇乐）」模式生成的照片：\n\n";
    default: return "检测到 " + n + " 张照片的 RAW 位深不是 14-bit：\n\n";
  }
}

const char* problemClosing(FrameStatus status) {
  switch (status) {
    case FrameStatus::Unreadable:
      return "\n请确认所选照片均为本地磁盘上完整、未离线的尼康 .NEF 原片。";
    case FrameStatus::AlreadyMerged:
      return "\n请在 Lightroom 中取消勾选已合成的 .NEFX 文件，仅选中原始拍摄的 .NEF 序列。";
    case FrameStatus::NotPixelShift:
      return "\n仅支持在尼康相机（如 Zf / Z8 / Z9 / Z6III / Z5II 等）开启「像素变化拍摄」连拍生成的 "
             "4 / 8 / 16 / 32 张 .NEF 原片序列。";
    default: return "\n尼康像素位移合成引擎仅支持 14-bit .NEF 原始照片。";
  }
}

std::vector<std::size_t> positionsWithStatus(const std::vector<NefFrameInfo>& frames,
                                             FrameStatus status) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].status == status) positions.push_back(i);
  }
  return positions;
}

// The first frame with a model sets the model and size every later frame must match.
struct Reference {
  bool found = false;
  std::size_t position = 0;
  std::string model;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool hasSize() const { return width != 0 && height != 0; }
};

// The size frames are compared by: the reference's, or when it has none the first later
// frame's that has one, so one frame without a size does not switch the comparison off.
struct SizeReference {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool hasSize(const NefFrameInfo& frame) { return frame.width != 0 && frame.height != 0; }

bool differsFrom(const Reference& reference, SizeReference& size, const NefFrameInfo& frame) {
  if (!frame.model.empty() && frame.model != reference.model) return true;
  if (!hasSize(frame)) return false;
  if (size.width == 0) {
    size = {frame.width, frame.height};
    return false;
  }
  return frame.width != size.width || frame.height != size.height;
}

std::vector<std::size_t> findMismatches(const std::vector<NefFrameInfo>& frames,
                                        Reference& reference) {
  std::vector<std::size_t> mismatches;
  SizeReference size;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const NefFrameInfo& frame = frames[i];
    if (reference.found) {
      if (differsFrom(reference, size, frame)) mismatches.push_back(i);
    } else if (!frame.model.empty()) {
      reference = {true, i, frame.model, frame.width, frame.height};
      if (reference.hasSize()) size = {frame.width, frame.height};
    }
  }
  return mismatches;
}

std::string sizeText(const Reference& reference) {
  return std::to_string(reference.width) + " × " + std::to_string(reference.height);
}

std::string mismatchMessage(const std::vector<std::string>& inputPaths,
                            const std::vector<NefFrameInfo>& frames, const Reference& reference,
                            const std::vector<std::size_t>& mismatches) {
  std::string message =
      "所选照片来自不同相机型号或不同传感器画幅尺寸，无法合并为同一张 .NEFX：\n\n";
  message += "基准照片 #" + std::to_string(reference.position + 1) + " (" +
             displayFileName(inputPaths[reference.position]) + ")：" + reference.model;
  if (reference.hasSize()) message += " [" + sizeText(reference) + "]";
  message += "\n不一致的照片：\n";
  message += formatFrameList(inputPaths, frames, mismatches, "");
  message += "\n请确保单次选中的照片全部来自同一次像素位移拍摄序列。";
  return message;
}

// "14-bit" only when every frame said so; a frame without BitsPerSample passes unnamed.
std::string sequenceSummary(const Reference& reference, const std::vector<NefFrameInfo>& frames) {
  std::string summary = reference.found ? reference.model : "Nikon RAW";
  const bool all14Bit = std::all_of(frames.begin(), frames.end(), [](const NefFrameInfo& frame) {
    return frame.bitsPerSample == 14;
  });
  if (reference.hasSize())
    summary += " (" + sizeText(reference) + (all14Bit ? ", 14-bit .NEF)" : ", .NEF)");
  return summary;
}

}  // namespace

std::string formatFrameList(const std::vector<std::string>& inputPaths,
                            const std::vector<NefFrameInfo>& frames,
                            const std::vector<std::size_t>& positions, const std::string& label) {
  return formatFrameList(inputPaths, frames, positions,
                         std::vector<std::string>(positions.size(), label));
}

std::string formatFrameList(const std::vector<std::string>& inputPaths,
                            const std::vector<NefFrameInfo>& frames,
                            const std::vector<std::size_t>& positions,
                            const std::vector<std::string>& labels) {
  std::string list;
  for (std::size_t i = 0; i < positions.size() && i < kMaxListedFrames; ++i) {
    const std::size_t position = positions[i];
    const std::string name = position < inputPaths.size() ? inputPaths[position] : std::string();
    const std::string label = i < labels.size() ? labels[i] : std::string();
    list += "  • #" + std::to_string(position + 1) + "  " + displayFileName(name);
    if (!label.empty()) {
      list += " " + label;
    } else if (position < frames.size() && !frames[position].model.empty()) {
      list += " (" + frames[position].model + ")";
    }
    list += "\n";
  }
  if (positions.size() > kMaxListedFrames) {
    list += "  • … 等共 " + std::to_string(positions.size()) + " 张照片\n";
  }
  return list;
}

bool validatePixelShiftSequence(const std::vector<std::string>& inputPaths, std::string& summary,
                                std::string& message) {
  // Every frame is inspected before anything is decided, so one bad frame hides no other.
  std::vector<NefFrameInfo> frames;
  std::vector<nef_metadata::BurstRecord> bursts;
  frames.reserve(inputPaths.size());
  bursts.reserve(inputPaths.size());
  for (const auto& path : inputPaths) {
    BurstFrameFacts facts = inspectBurstFrame(path);
    frames.push_back(std::move(facts.frame));
    bursts.push_back(facts.burst);
  }

  for (const ProblemClass& problem : kProblemClasses) {
    const auto positions = positionsWithStatus(frames, problem.status);
    if (positions.empty()) continue;
    message = problemHeader(problem.status, positions.size(), inputPaths.size()) +
              formatFrameList(inputPaths, frames, positions, problem.label) +
              problemClosing(problem.status);
    return false;
  }
  // A size beyond any camera is damage: named as such before it could read as another camera.
  message = oversizedFramesProblem(inputPaths, frames);
  if (!message.empty()) return false;
  Reference reference;
  const auto mismatches = findMismatches(frames, reference);
  if (!mismatches.empty()) {
    message = mismatchMessage(inputPaths, frames, reference, mismatches);
    return false;
  }
  message = burstSequenceProblem(inputPaths, frames, bursts);
  if (!message.empty()) return false;
  summary = sequenceSummary(reference, frames);
  message.clear();
  return true;
}

}  // namespace zelvatrin
