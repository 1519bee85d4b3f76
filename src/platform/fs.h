#pragma once
// The file-system questions the program asks. None of them throws; each reports
// trouble through its answer or an error value, as documented per function.
// Status questions follow symbolic links.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvatrin {

enum class FileType { Unknown, NotFound, Regular, Directory, Other };

/// The type of what lies at `path` (links followed). "Does not exist" answers (missing
/// file or folder on the way, invalid name) give NotFound; every other error gives Unknown.
/// `error` receives the platform's error value, cleared on success.
FileType statusType(const std::filesystem::path& path, std::error_code& error);
FileType statusType(const std::filesystem::path& path);

/// True when something is there: the status type is neither Unknown nor NotFound.
bool pathExists(const std::filesystem::path& path);
/// True when the status type is Regular; `error` as for statusType.
bool isRegularFile(const std::filesystem::path& path, std::error_code& error);
bool isRegularFile(const std::filesystem::path& path);
/// True when the status type is Directory.
bool isDirectory(const std::filesystem::path& path);

/// True when both paths exist and name one file (links followed, another spelling or a
/// hard link included); false when either is missing or the question fails.
bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

/// True when the file system takes both paths for one file: their texts are equal as it
/// compares names (case-insensitively on Windows), or both exist and are one file.
bool namesSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

/// Size in bytes (links followed); on failure `error` is set and the result is UINTMAX_MAX.
std::uintmax_t fileSize(const std::filesystem::path& path, std::error_code& error);

/// What tells a changed file from the one seen before: its size and modification time.
struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // the file clock's ticks
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of the file at `path` (links followed); nothing when it cannot be read.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

/// The absolute form: relative paths joined to the working directory, "." and ".."
/// resolved by text alone, links not followed. An empty path on failure.
std::filesystem::path absoluteForm(const std::filesystem::path& path);

/// Creates every missing directory of `path`, root first; existing ones are fine.
std::error_code createDirectoryChain(const std::filesystem::path& path);

/// The platform's description of an error value, as UTF-8.
std::string errorDescription(const std::error_code& error);

/// The direct entries of a folder (no "." or ".."), in the platform's order, each the
/// folder joined with the entry's name. Empty with `error` set when it cannot be opened.
std::vector<std::filesystem::path> enumerateDirectory(const std::filesystem::path& folder,
                                                      std::error_code& error);

/// Hands the direct entries of a folder to `visit` one at a time, in the platform's order,
/// until it returns false; `error` is set when the folder cannot be opened.
void visitDirectory(const std::filesystem::path& folder, std::error_code& error,
                    const std::function<bool(const std::filesystem::path&)>& visit);

/// Removes one file (never a folder); the error value is returned for callers that care.
std::error_code removeFile(const std::filesystem::path& path);

/// Moves `from` onto `to`, replacing an existing `to` (rename / MoveFileExW with
/// MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED). True on success.
bool moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The text after the last '/' or '\' of a UTF-8 path, with a leading drive name
/// ("C:") set aside; empty when the path ends in a separator.
std::string displayFileName(std::string_view utf8Path);

}  // namespace zelvatrin
