/*
 * Derives the names a run keeps beside one output and recognises an engine's temporaries by name.
 * For "/w/m.dng" the staged file is "/w/m.zelvatrin-partial.dng", while aside, journal and lock
 * append ".zelvatrin-old", ".zelvatrin-commit" and ".zelvatrin-lock" to the whole path.
 */
#include "app/output_side_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/text.h"

namespace zelvatrin {

OutputSideFiles sideFilesOf(const std::string& output) {
  const std::filesystem::path path = pathFromUtf8(output);
  const std::filesystem::path stagedName =
      pathFromUtf8(pathToUtf8(path.stem()) + ".zelvatrin-partial" + pathToUtf8(path.extension()));
  return OutputSideFiles{pathToUtf8(path.parent_path() / stagedName), output + ".zelvatrin-old",
                         output + ".zelvatrin-commit", output + ".zelvatrin-lock"};
}

// For "m.dng", both "m.dng.partial" and "m.dng.partial-2" match, but "m.dng.partial-" and
// "m.dng.partialx" do not.
bool isEngineTemporaryOf(const std::string& fileName, const std::string& stagedOrOutputName) {
  const std::string prefix = stagedOrOutputName + ".partial";
  if (fileName.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = fileName.substr(prefix.size());
  if (rest.empty()) return true;
  return rest.size() > 1 && rest.front() == '-' &&
         std::all_of(rest.begin() + 1, rest.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace zelvatrin
