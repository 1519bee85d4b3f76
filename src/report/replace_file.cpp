#include "report/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// The runtime leaves the system's reason in errno when a stream fails to open or write.
std::string systemReason(int error, const char* fallback) {
  return error != 0 ? std::generic_category().message(error) : fallback;
}

FileReplaceResult writeWhole(std::FILE* file, std::string_view contents) {
  errno = 0;
  bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  written = std::fflush(file) == 0 && written;
  const int error = errno;
  written = std::fclose(file) == 0 && written;
  if (!written) return {false, systemReason(error != 0 ? error : errno, "write failed")};
  return {true, {}};
}

// The temporary is made new: a leftover of a dead run is removed first (the file or link
// itself), and a link planted in its place is never followed.
FileReplaceResult writeTemporary(const std::filesystem::path& path, std::string_view contents) {
  removeFileOrLink(path);
  int error = 0;
  std::FILE* file = createNewFileForWriting(path, error);
  if (file == nullptr) return {false, systemReason(error, "cannot be opened")};
  return writeWhole(file, contents);
}

// The fallback writes the target in place, but never through a link.
FileReplaceResult writeInPlace(const std::filesystem::path& path, std::string_view contents) {
  if (entryKind(path) == EntryKind::Link) return {false, "is a link"};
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
  FileReplaceResult result = writeTemporary(temporary, contents);
  if (result.written && moveFileReplacing(temporary, target)) return result;
  removeFile(temporary);
  // The temporary file or the move can fail (a read-only folder, a locked or read-only
  // target): write the target in place.
  const FileReplaceResult direct = writeInPlace(target, contents);
  if (direct.written) return direct;
  if (result.written) result = {false, "cannot be replaced: " + direct.reason};
  // An old report left in place would be read as this run's outcome.
  removeFile(target);
  return result;
}

}  // namespace zelvatrin
