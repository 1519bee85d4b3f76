#pragma once
// Turning the folder, the list file and the positional paths of a run into the one
// ordered list of input frames that the rest of the run works on.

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

/// Collects the folder's frames (sorted), then the list file's entries, then the positional
/// paths; the first unusable source gives `failure` and nothing else is looked at.
InputCollection collectInputs(const CommandLineOptions& options);

/// Appends the entries of the list file to `namedInputs`; false with `error` set when the
/// file cannot be opened.
bool readInputList(const std::string& listPath, std::vector<std::string>& namedInputs,
                   std::string& error);

/// True when the file name's extension is ".nef" in any letter case.
bool hasNefExtension(const std::filesystem::path& path);

}  // namespace zelvatrin
