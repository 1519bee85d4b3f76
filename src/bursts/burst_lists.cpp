/*
 * Names the complete bursts of a survey and writes their input lists. burstNames keeps only
 * Complete bursts. It refuses any burst whose frame paths cannot sit on one list line or table
 * field, then refuses every burst whose stem clashes with another when letter case is ignored. Its
 * stems, indexed like survey.bursts, are what writeInputLists takes: one '<stem>.txt' of absolute
 * frame paths for each nonempty stem. The file helpers return an empty string on success and a
 * message otherwise.
 */
#include "bursts/burst_lists.h"

#include <fstream>
#include <map>
#include <sstream>

#include "bursts/text_layout.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

// The dot must lie past the first character of the last '/' part. 'day 2/DSC_0103.NEF' gives 'day
// 2/DSC_0103', while a dot only in a folder name or a leading dot, as in '.NEF', leaves the name
// whole.
std::string withoutExtension(const std::string& displayName) {
  const std::size_t slash = displayName.find_last_of('/');
  const std::size_t dot = displayName.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
  return hasExtension ? displayName.substr(0, dot) : displayName;
}

// Stems are compared without letter case: Windows file names do not tell them apart.
std::string foldedCase(std::string text) {
  // Only ASCII letters are folded; every other byte compares as it is.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string framePath(const ScannedFrame& frame) {
  // Paths found during the walk are made absolute before they are checked or written.
  return pathToUtf8(absoluteForm(pathFromUtf8(frame.path)));
}

// The first frame of a burst whose path cannot be written, or nullptr.
const ScannedFrame* unfitFrame(const Burst& burst) {
  for (const ScannedFrame* frame : burst.frames) {
    // Both forms are checked: the absolute path becomes a list line, and the display name becomes
    // the stem and the refusal text.
    if (!fitsOneField(framePath(*frame)) || !fitsOneField(frame->displayName)) return frame;
  }
  return nullptr;
}

}  // namespace

bool fitsOneField(const std::string& utf8Path) {
  // Tabs, CR, LF and '|' are rejected outright. After that, a round trip from UTF-8 to wide and
  // back must return the same bytes, or the path is refused.
  if (utf8Path.find_first_of("\t\n\r|") != std::string::npos) return false;
  return wideToUtf8(utf8ToWide(utf8Path)) == utf8Path;
}

BurstNames burstNames(const BurstSurvey& survey) {
  BurstNames names;
  names.stems.resize(survey.bursts.size());
  std::map<std::string, std::vector<std::size_t>> byFolded;
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    const Burst& burst = survey.bursts[i];
    // Incomplete and other verdicts keep an empty stem and get no refusal line.
    if (burst.verdict != BurstVerdict::Complete) continue;
    if (const ScannedFrame* frame = unfitFrame(burst)) {
      names.refusals.push_back(
          printable(jsonString(frame->displayName)) +
          ": the name holds a line break, a tab, '|' or invalid UTF-8, which "
          "no input list or job table can carry; rename it to merge its burst");
      continue;
    }
    names.stems[i] = withoutExtension(burst.frames.front()->displayName);
    // A clash is only known once all the bursts are seen, so stems are gathered here by their
    // case-folded form and judged in the loop below.
    byFolded[foldedCase(names.stems[i])].push_back(i);
  }
  // Names that differ only in case would be one file on Windows and on many shares: both are
  // refused, so the outcome does not hang on which of them is found first.
  for (const auto& [folded, members] : byFolded) {
    if (members.size() < 2) continue;
    std::string line;
    for (const std::size_t i : members) {
      line += (line.empty() ? "" : " and ") + survey.bursts[i].frames.front()->displayName;
      // Every member of a clashing group loses its stem, so 'DSC_0001.NEF' and 'dsc_0001.nef' are
      // both refused and share one refusal line.
      names.stems[i].clear();
    }
    names.refusals.push_back(line +
                             ": names that differ only in letter case would give one output");
  }
  return names;
}

std::string inputListText(const Burst& burst) {
  std::string text;
  // Frames are already in shot order; every line ends in LF, including the last.
  for (const ScannedFrame* frame : burst.frames) text += framePath(*frame) + "\n";
  return text;
}

std::string writeTextFile(const std::string& utf8Path, const std::string& text) {
  std::ofstream out(pathFromUtf8(utf8Path), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the check lets a failure while flushing show in the stream state as well.
  out.close();
  return out ? "" : "cannot write " + utf8Path;
}

std::string replaceTextFile(const std::string& utf8Path, const std::string& text) {
  const std::string temporary = utf8Path + ".tmp";
  if (std::string error = writeTextFile(temporary, text); !error.empty()) {
    // A partly written temporary file is removed so no '.tmp' file stays beside the target.
    removeFile(pathFromUtf8(temporary));
    return error;
  }
  // The target is touched only by this move, so a failed write leaves the old file in place.
  if (!moveFileReplacing(pathFromUtf8(temporary), pathFromUtf8(utf8Path))) {
    removeFile(pathFromUtf8(temporary));
    return "cannot write " + utf8Path;
  }
  return {};
}

std::string readTextFile(const std::string& utf8Path) {
  std::ifstream in(pathFromUtf8(utf8Path), std::ios::binary);
  // A file that cannot be opened and an empty file both give ''.
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string writeInputLists(const std::string& utf8Folder, const BurstSurvey& survey,
                            const std::vector<std::string>& stems) {
  if (const std::error_code error = createDirectoryChain(pathFromUtf8(utf8Folder))) {
    return "cannot create folder " + utf8Folder + ": " + errorDescription(error);
  }
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    // Empty stems mark incomplete or refused bursts; stems needs at least one entry for each
    // burst.
    if (stems[i].empty()) continue;
    std::filesystem::path name = pathFromUtf8(stems[i] + ".txt");
    // make_preferred turns the stem's '/' into the platform separator before the name is joined to
    // the folder.
    const std::filesystem::path path = pathFromUtf8(utf8Folder) / name.make_preferred();
    // Stems with subfolders, such as 'day 2/DSC_0103', need that folder made before the file is
    // written.
    if (const std::error_code error = createDirectoryChain(path.parent_path())) {
      return "cannot create folder " + pathToUtf8(path.parent_path()) + ": " +
             errorDescription(error);
    }
    const std::string error = writeTextFile(pathToUtf8(path), inputListText(survey.bursts[i]));
    // The first failure ends the loop; lists already written stay on disk.
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace zelvatrin::bursts
