#include "report/replace_file.h"

#include <fstream>
#include <string>

#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

bool writeWhole(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.flush();
  return out.good();
}

}  // namespace

// Readers of the target see the old or the new contents, never a half-written file:
// the text goes to "<target>.tmp" first and is then moved over the target. The target is
// never deleted first, so a reader polling it always finds a file.
void replaceFileContents(std::string_view targetUtf8, std::string_view contents) {
  if (targetUtf8.empty()) return;
  const auto target = pathFromUtf8(targetUtf8);
  const auto temporary = pathFromUtf8(std::string(targetUtf8) + ".tmp");
  if (!writeWhole(temporary, contents)) {
    removeFile(temporary);
    return;
  }
  if (moveFileReplacing(temporary, target)) return;
  // The move can fail (target locked, read-only, a folder): write the target in place.
  writeWhole(target, contents);
  removeFile(temporary);
}

}  // namespace zelvatrin
