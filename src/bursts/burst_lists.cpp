#include "bursts/burst_lists.h"

#include <fstream>
#include <set>

#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

std::string stemOf(const std::string& displayName) {
  const std::string name = displayFileName(displayName);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Stems are compared without letter case: Windows file names do not tell them apart.
std::string foldedCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> burstStems(const BurstSurvey& survey) {
  std::vector<std::string> stems(survey.bursts.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    const Burst& burst = survey.bursts[i];
    if (burst.verdict != BurstVerdict::Complete) continue;
    const std::string base = stemOf(burst.frames.front()->displayName);
    std::string stem = base;
    for (int n = 2; taken.count(foldedCase(stem)) != 0; ++n) stem = base + "_" + std::to_string(n);
    taken.insert(foldedCase(stem));
    stems[i] = stem;
  }
  return stems;
}

std::string inputListText(const Burst& burst) {
  std::string text;
  for (const ScannedFrame* frame : burst.frames) {
    text += pathToUtf8(absoluteForm(pathFromUtf8(frame->path))) + "\n";
  }
  return text;
}

std::string writeTextFile(const std::string& utf8Path, const std::string& text) {
  std::ofstream out(pathFromUtf8(utf8Path), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return out ? "" : "cannot write " + utf8Path;
}

std::string writeInputLists(const std::string& utf8Folder, const BurstSurvey& survey,
                            const std::vector<std::string>& stems) {
  if (const std::error_code error = createDirectoryChain(pathFromUtf8(utf8Folder))) {
    return "cannot create folder " + utf8Folder + ": " + errorDescription(error);
  }
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    if (stems[i].empty()) continue;
    const std::string path = pathToUtf8(pathFromUtf8(utf8Folder) / pathFromUtf8(stems[i] + ".txt"));
    const std::string error = writeTextFile(path, inputListText(survey.bursts[i]));
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace zelvatrin::bursts
