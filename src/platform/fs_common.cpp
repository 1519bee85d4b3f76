// The file-system questions whose answers do not depend on the platform's error codes.

#include <cctype>

#include "platform/fs.h"
#include "platform/fs_text.h"

namespace zelvatrin {

// Drops the error, so callers who must tell "could not ask" from "nothing there" need the
// two-argument form.
FileType statusType(const std::filesystem::path& path) {
  std::error_code ignored;
  return statusType(path, ignored);
}

// Unknown counts as absent, so a path whose status could not be read answers false just like a
// missing one, while Other (neither file nor folder) counts as present.
bool pathExists(const std::filesystem::path& path) {
  const FileType type = statusType(path);
  return type != FileType::Unknown && type != FileType::NotFound;
}

bool isRegularFile(const std::filesystem::path& path, std::error_code& error) {
  return statusType(path, error) == FileType::Regular;
}

bool isRegularFile(const std::filesystem::path& path) {
  return statusType(path) == FileType::Regular;
}

bool isDirectory(const std::filesystem::path& path) {
  return statusType(path) == FileType::Directory;
}

// equivalent fails with an error when either path does not exist, and the !error check makes that
// failure read as "not the same".
bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

// The text comparison comes first because equivalent needs both files to exist: two equal names
// for a file not yet written still match.
bool namesSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
  return samePathText(first, second) || isSameFile(first, second);
}

// On failure file_size yields static_cast<std::uintmax_t>(-1) with error set, so callers must test
// error rather than the size.
std::uintmax_t fileSize(const std::filesystem::path& path, std::error_code& error) {
  return std::filesystem::file_size(path, error);
}

// Any failing query gives nullopt, never a half-filled stamp; the time is the raw tick count of
// the file clock.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return FileStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

std::error_code createDirectoryChain(const std::filesystem::path& path) {
  std::error_code error;
  // An already complete chain is no error, but a regular file standing where a folder is needed
  // is.
  std::filesystem::create_directories(path, error);
  return error;
}

// visit returns false to stop early; only a failure to open the folder reaches error, so the
// caller cannot tell a failed step from a normal end.
void visitDirectory(const std::filesystem::path& folder, std::error_code& error,
                    const std::function<bool(const std::filesystem::path&)>& visit) {
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  // An error part-way through keeps what was found so far: the folder was readable.
  std::error_code stepError;
  for (; it != std::filesystem::directory_iterator(); it.increment(stepError)) {
    if (stepError || !visit(it->path())) break;
  }
}

std::vector<std::filesystem::path> enumerateDirectory(const std::filesystem::path& folder,
                                                      std::error_code& error) {
  std::vector<std::filesystem::path> entries;
  visitDirectory(folder, error, [&](const std::filesystem::path& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

// Splits at either separator on every platform; UTF-8 continuation bytes never equal '/' or '\\',
// so non-ASCII names survive, and a trailing separator gives "".
std::string displayFileName(std::string_view utf8Path) {
  std::string_view rest = utf8Path;
  // Only a letter followed by a colon is taken as a drive, so "D:/shots\\mixed/c.NEF" loses "D:"
  // and then everything through the last separator, leaving "c.NEF".
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    rest.remove_prefix(2);  // "C:frame.NEF" names frame.NEF on drive C
  }
  const auto cut = rest.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
}

}  // namespace zelvatrin
