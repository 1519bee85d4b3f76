#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/fs_text.h"

namespace zelvatrin {
namespace {

// The errors that mean "nothing is there by that name", the POSIX counterparts of
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND and ERROR_INVALID_NAME.
bool meansNotFound(const std::error_code& error) {
  const int value = error.value();
  return value == ENOENT || value == ENOTDIR || value == ENAMETOOLONG;
}

}  // namespace

FileType statusType(const std::filesystem::path& path, std::error_code& error) {
  const auto status = std::filesystem::status(path, error);
  if (error) return meansNotFound(error) ? FileType::NotFound : FileType::Unknown;
  switch (status.type()) {
    case std::filesystem::file_type::not_found: return FileType::NotFound;
    case std::filesystem::file_type::regular: return FileType::Regular;
    case std::filesystem::file_type::directory: return FileType::Directory;
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown: return FileType::Unknown;
    default: return FileType::Other;
  }
}

// Joins a relative path to the working directory and resolves "." and ".." as text,
// without asking the file system about links, as GetFullPathNameW does on Windows.
std::filesystem::path absoluteForm(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::filesystem::path joined = path;
  if (path.is_relative()) {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    if (error) return {};
    joined = cwd / path;
  }
  return joined.lexically_normal();
}

std::string errorDescription(const std::error_code& error) { return error.message(); }

std::error_code removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

bool samePathText(const std::filesystem::path& first, const std::filesystem::path& second) {
  return first.native() == second.native();
}

bool moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace zelvatrin
