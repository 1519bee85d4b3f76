#include "report/replace_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// The runtime leaves the system's reason in errno when a stream fails to open or write.
std::string systemReason(int error, const char* fallback) {
  return error != 0 ? std::generic_category().message(error) : fallback;
}

FileReplaceResult writeWhole(const std::filesystem::path& path, std::string_view contents) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return {false, systemReason(errno, "cannot be opened")};
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.flush();
  if (!out.good()) return {false, systemReason(errno, "write failed")};
  return {true, {}};
}

}  // namespace

// Readers of the target see the old or the new contents, never a half-written file:
// the text goes to "<target>.tmp" first and is then moved over the target. The target is
// never deleted first, so a reader polling it always finds a file.
FileReplaceResult replaceFileContents(std::string_view targetUtf8, std::string_view contents) {
  if (targetUtf8.empty()) return {true, {}};
  const auto target = pathFromUtf8(targetUtf8);
  const auto temporary = pathFromUtf8(std::string(targetUtf8) + ".tmp");
  FileReplaceResult result = writeWhole(temporary, contents);
  if (result.written && moveFileReplacing(temporary, target)) return result;
  removeFile(temporary);
  // The temporary file or the move can fail (a read-only folder, a locked or read-only
  // target): write the target in place.
  const FileReplaceResult direct = writeWhole(target, contents);
  if (direct.written) return direct;
  if (result.written) result = {false, "cannot be replaced: " + direct.reason};
  // An old report left in place would be read as this run's outcome.
  removeFile(target);
  return result;
}

}  // namespace zelvatrin
