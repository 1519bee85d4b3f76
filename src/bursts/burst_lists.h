#pragma once
// Input lists for zelvatrin: one UTF-8 file per complete burst, one frame path a line.

#include <string>
#include <vector>

#include "bursts/burst_grouping.h"

namespace zelvatrin::bursts {

/// The names each complete burst's files take, parallel to `survey.bursts`.
struct BurstNames {
  /// The first frame's path below the listed folder without its extension ("DSC_0103",
  /// "day 2/DSC_0103"): it depends on the burst alone, so a folder added later changes no
  /// other burst's name. "" for bursts that are not complete or were refused.
  std::vector<std::string> stems;
  /// One line per refused burst: a frame name no list or table can hold (a line break, a tab,
  /// '|', invalid UTF-8), or two names that differ only in letter case.
  std::vector<std::string> refusals;
};

/// Names the complete bursts of `survey`.
BurstNames burstNames(const BurstSurvey& survey);

/// True when a path can be one line of a list and one field of a table: valid UTF-8 without
/// line breaks, tabs or '|' (which separates outputs in a field).
bool fitsOneField(const std::string& utf8Path);

/// The list text: the absolute path of each frame in shot order, each line ended by LF.
std::string inputListText(const Burst& burst);

/// Writes `text` to the file at a UTF-8 path; "" on success, else the reason.
std::string writeTextFile(const std::string& utf8Path, const std::string& text);

/// Writes `text` beside the path first and moves it into place, so a reader sees the old
/// file or the new one, never a part; "" on success, else the reason.
std::string replaceTextFile(const std::string& utf8Path, const std::string& text);

/// The whole file at a UTF-8 path; "" when it cannot be read.
std::string readTextFile(const std::string& utf8Path);

/// Writes "<stem>.txt" into `utf8Folder` (created when missing, with the stem's subfolders)
/// for each named burst; "" on success, else the first reason.
std::string writeInputLists(const std::string& utf8Folder, const BurstSurvey& survey,
                            const std::vector<std::string>& stems);

}  // namespace zelvatrin::bursts
