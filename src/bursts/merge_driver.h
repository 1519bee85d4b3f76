#pragma once
// Runs zelvatrin once for one burst and reads what the run came to from its exit code and
// status file.

#include <atomic>
#include <string>
#include <vector>

#include "bursts/merge_result.h"

namespace zelvatrin::bursts {

/// What one finished zelvatrin run came to, from its exit code and the status file text
/// (empty when the file was not written).
MergeResult interpretRun(int exitCode, const std::string& statusText);

/// The same, and when no status could be read, a run that ended with 0 and left every one of
/// `outputs` in place counts as merged: a status folder that could not be written says
/// nothing about the merge.
MergeResult interpretRun(int exitCode, const std::string& statusText,
                         const std::vector<std::string>& outputs);

/// Starts zelvatrin with `arguments` and waits for it. It ends with this process, however
/// this process ends; when `interrupted` becomes true it is asked to stop through
/// `cancelPath`. The exit code, or -1 with `startError` set when it could not start.
int runZelvatrin(const std::string& zelvatrinPath, const std::vector<std::string>& arguments,
                 const std::string& cancelPath, const std::atomic<bool>& interrupted,
                 std::string& startError);

}  // namespace zelvatrin::bursts
