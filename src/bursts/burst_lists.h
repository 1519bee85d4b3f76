#pragma once
// Input lists for zelvatrin: one UTF-8 file per complete burst, one frame path a line.

#include <string>
#include <vector>

#include "bursts/burst_grouping.h"

namespace zelvatrin::bursts {

/// A file-name stem for each complete burst, parallel to `survey.bursts` ("" for the
/// others): its first frame's name without extension, with "_2", "_3", ... on a clash
/// (the same name in two subfolders).
std::vector<std::string> burstStems(const BurstSurvey& survey);

/// The list text: the absolute path of each frame in shot order, each line ended by LF.
std::string inputListText(const Burst& burst);

/// Writes `text` to the file at a UTF-8 path; "" on success, else the reason.
std::string writeTextFile(const std::string& utf8Path, const std::string& text);

/// Writes "<stem>.txt" into `utf8Folder` (created when missing) for each complete burst;
/// "" on success, else the first reason.
std::string writeInputLists(const std::string& utf8Folder, const BurstSurvey& survey,
                            const std::vector<std::string>& stems);

}  // namespace zelvatrin::bursts
