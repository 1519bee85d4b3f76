#include "nef/sequence_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nef/preflight.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "tiff/raw_image_limits.h"

namespace zelvatrin {
namespace {

const char* const kOneSequenceAdvice = "\n请确保单次选中的照片全部来自同一次像素位移拍摄序列。";

// The pieces appended in turn: GCC 12 at -O3 takes a literal put in front of a temporary
// string for an overlapping copy (-Wrestrict).
template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
  std::string text;
  (text += ... += pieces);
  return text;
}

std::string positionText(std::size_t position) { return joined("#", std::to_string(position + 1)); }

// Frames listed with a label of their own each.
struct LabelledFrames {
  std::vector<std::size_t> positions;
  std::vector<std::string> labels;
  void add(std::size_t position, std::string label) {
    positions.push_back(position);
    labels.push_back(std::move(label));
  }
  bool empty() const { return positions.empty(); }
};

std::string listOf(const std::vector<std::string>& inputPaths,
                   const std::vector<NefFrameInfo>& frames, const LabelledFrames& listed) {
  return formatFrameList(inputPaths, frames, listed.positions, listed.labels);
}

// Another spelling of one path, or a hard link, names the same file: only the file system
// can tell, so it is asked when the texts differ.
bool sameFile(const std::string& first, const std::string& second) {
  return first == second || isSameFile(pathFromUtf8(first), pathFromUtf8(second));
}

// Every position of `positions` after the first with the first earlier one that `same`
// pairs it with, labelled by `label(later, earlier)`.
template <typename Same, typename Label>
LabelledFrames repeatsAmong(const std::vector<std::size_t>& positions, Same same, Label label) {
  LabelledFrames repeats;
  for (std::size_t later = 1; later < positions.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (!same(positions[earlier], positions[later])) continue;
      repeats.add(positions[later], label(positions[later], positions[earlier]));
      break;
    }
  }
  return repeats;
}

// The message for frames that repeat an earlier one: what they repeat, then the list.
std::string repeatsProblem(const std::vector<std::string>& inputPaths,
                           const std::vector<NefFrameInfo>& frames, const LabelledFrames& repeats,
                           const char* repeatedWhat, const char* advice) {
  if (repeats.empty()) return {};
  return joined("检测到 ", std::to_string(repeats.positions.size()), " 张照片与前面的照片",
                repeatedWhat, "：\n\n", listOf(inputPaths, frames, repeats), advice);
}

std::vector<std::size_t> allPositions(std::size_t count) {
  std::vector<std::size_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) positions[i] = i;
  return positions;
}

std::string repeatedFilesProblem(const std::vector<std::string>& inputPaths,
                                 const std::vector<NefFrameInfo>& frames) {
  const LabelledFrames repeats = repeatsAmong(
      allPositions(inputPaths.size()),
      [&](std::size_t a, std::size_t b) { return sameFile(inputPaths[a], inputPaths[b]); },
      [](std::size_t, std::size_t earlier) {
        return joined("[与 ", positionText(earlier), " 为同一文件]");
      });
  return repeatsProblem(inputPaths, frames, repeats, "是同一个文件（同一张照片被重复选中）",
                        "\n每张照片只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。");
}

// The burst as the photographer finds it on the card: its folder and its first file number.
std::string burstText(const nef_metadata::BurstRecord& burst) {
  std::string number = std::to_string(burst.firstNumber());
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return joined("文件夹 ", std::to_string(burst.folder()), " 中编号 ", number, " 起的连拍");
}

std::vector<std::size_t> recordedPositions(const std::vector<nef_metadata::BurstRecord>& bursts) {
  std::vector<std::size_t> recorded;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (bursts[i].present) recorded.push_back(i);
  }
  return recorded;
}

// The first recorded frame sets the burst; the whole identity field is compared, as the
// engine compares it.
std::string mixedBurstsProblem(const std::vector<std::string>& inputPaths,
                               const std::vector<NefFrameInfo>& frames,
                               const std::vector<nef_metadata::BurstRecord>& bursts,
                               const std::vector<std::size_t>& recorded) {
  const std::size_t reference = recorded.front();
  LabelledFrames others;
  for (const std::size_t position : recorded) {
    if (bursts[position].burstStart != bursts[reference].burstStart) {
      others.add(position, joined("[", burstText(bursts[position]), "]"));
    }
  }
  if (others.empty()) return {};
  return joined("所选照片混入了不同批次的像素位移连拍，无法合并为同一张 .NEFX：\n\n基准照片 ",
                positionText(reference), " (", displayFileName(inputPaths[reference]), ")：",
                burstText(bursts[reference]), "\n不属于同一次连拍的照片：\n",
                listOf(inputPaths, frames, others), kOneSequenceAdvice);
}

std::string shotText(std::uint32_t shot) { return joined("第 ", std::to_string(shot), " 帧"); }

std::string repeatedShotsProblem(const std::vector<std::string>& inputPaths,
                                 const std::vector<NefFrameInfo>& frames,
                                 const std::vector<nef_metadata::BurstRecord>& bursts,
                                 const std::vector<std::size_t>& recorded) {
  const LabelledFrames repeats = repeatsAmong(
      recorded,
      [&](std::size_t a, std::size_t b) { return bursts[a].shotNumber == bursts[b].shotNumber; },
      [&](std::size_t later, std::size_t earlier) {
        return joined("[", shotText(bursts[later].shotNumber), "，与 ", positionText(earlier),
                      " 重复]");
      });
  return repeatsProblem(inputPaths, frames, repeats, "是同一次连拍中的同一帧（同一帧被重复选中）",
                        "\n每一帧只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。");
}

// With each shot once, the shots must follow one another: a burst's frames are merged in
// shot order, and a gap leaves a sensor position unsampled.
std::string missingShotProblem(const std::vector<std::string>& inputPaths,
                               const std::vector<NefFrameInfo>& frames,
                               const std::vector<nef_metadata::BurstRecord>& bursts) {
  std::vector<std::size_t> byShot = allPositions(bursts.size());
  std::sort(byShot.begin(), byShot.end(), [&](std::size_t a, std::size_t b) {
    return bursts[a].shotNumber < bursts[b].shotNumber;
  });
  for (std::size_t i = 1; i < byShot.size(); ++i) {
    const std::uint32_t before = bursts[byShot[i - 1]].shotNumber;
    const std::uint32_t after = bursts[byShot[i]].shotNumber;
    if (after - before <= 1) continue;
    LabelledFrames neighbours;
    neighbours.add(byShot[i - 1], joined("[", shotText(before), "]"));
    neighbours.add(byShot[i], joined("[", shotText(after), "]"));
    return joined("所选照片在同一次连拍中不连续，缺少", shotText(before + 1), "：\n\n",
                  listOf(inputPaths, frames, neighbours),
                  "\n请选中同一次像素位移连拍中连续拍摄的全部照片，中间不能缺帧。");
  }
  return {};
}

}  // namespace

std::string oversizedFramesProblem(const std::vector<std::string>& inputPaths,
                                   const std::vector<NefFrameInfo>& frames) {
  LabelledFrames oversized;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (tiff::RawImageLimits::fits(frames[i].width, frames[i].height)) continue;
    oversized.add(i, joined("[", std::to_string(frames[i].width), " × ",
                            std::to_string(frames[i].height), "]"));
  }
  if (oversized.empty()) return {};
  return joined("检测到 ", std::to_string(oversized.positions.size()),
                " 张照片声明的 RAW 图像尺寸超出任何相机的传感器（文件可能已损坏）：\n\n",
                listOf(inputPaths, frames, oversized),
                "\n请确认所选照片均为相机拍摄的完整、未损坏的 .NEF 原片。");
}

std::string burstSequenceProblem(const std::vector<std::string>& inputPaths,
                                 const std::vector<NefFrameInfo>& frames,
                                 const std::vector<nef_metadata::BurstRecord>& bursts) {
  if (auto problem = repeatedFilesProblem(inputPaths, frames); !problem.empty()) return problem;
  const std::vector<std::size_t> recorded = recordedPositions(bursts);
  if (recorded.empty()) return {};
  if (auto problem = mixedBurstsProblem(inputPaths, frames, bursts, recorded); !problem.empty()) {
    return problem;
  }
  if (auto problem = repeatedShotsProblem(inputPaths, frames, bursts, recorded); !problem.empty()) {
    return problem;
  }
  if (recorded.size() != bursts.size()) return {};
  return missingShotProblem(inputPaths, frames, bursts);
}

}  // namespace zelvatrin
