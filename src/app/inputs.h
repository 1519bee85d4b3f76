#pragma once
// Turning the folder, the list file and the positional paths of a run into the one
// ordered list of input frames that the rest of the run works on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/outcomes.h"

namespace zelvatrin {

/// The collected inputs (absolute UTF-8 paths of existing files), or the outcome that ends
/// the run when a named folder, list or frame cannot be used.
struct InputCollection {
  std::vector<std::string> inputs;
  std::optional<Outcome> failure;
};

/// Bounds on what a run reads to find its frames, each with its reason.
struct InputLimits {
  // The longest burst has 32 frames; a folder holding more cannot be one, whatever else.
  static constexpr std::size_t kMaxFolderFrames = 32;
  // A list of a few thousand long paths stays far below this; a bigger file is no list.
  static constexpr std::uint64_t kMaxListBytes = 4u * 1024 * 1024;
  // Thousands of entries, far past any burst, still cost only a few megabytes to hold.
  static constexpr std::size_t kMaxListEntries = 4096;
};

/// Collects the folder's frames (sorted), then the list file's entries, then the positional
/// paths; the first unusable source gives `failure` and nothing else is looked at.
InputCollection collectInputs(const CommandLineOptions& options);

/// Appends the entries of the list file to `namedInputs`; false with `error` set when the
/// file cannot be opened, is not a regular file or breaks a limit of InputLimits (then
/// nothing is appended and the reason follows the path in parentheses).
bool readInputList(const std::string& listPath, std::vector<std::string>& namedInputs,
                   std::string& error);

/// True when the file name's extension is ".nef" in any letter case.
bool hasNefExtension(const std::filesystem::path& path);

}  // namespace zelvatrin
