#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_guard.h"

namespace zelvatrin {
namespace {

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// renameat2 is a system call that glibc 2.28+ wraps; the raw call keeps older C libraries
// building. File systems without RENAME_NOREPLACE answer EINVAL.
int renameNoReplace(const char* from, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

}  // namespace

EntryKind entryKind(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Unknown;
  }
  if (S_ISREG(info.st_mode)) return EntryKind::Regular;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

std::FILE* createNewFileForWriting(const std::filesystem::path& path, int& errorCode) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    errorCode = errnoOr(EIO);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    errorCode = errnoOr(EIO);
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  errorCode = 0;
  return file;
}

bool moveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       int& errorCode) {
  errno = 0;
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    errorCode = errnoOr(EIO);
    return false;
  }
  // No RENAME_NOREPLACE here: a hard link fails on an existing name just the same, and
  // the old name is then dropped.
  errno = 0;
  if (::link(from.c_str(), to.c_str()) != 0) {
    errorCode = errnoOr(EIO);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool removeFileOrLink(const std::filesystem::path& path) {
  const EntryKind kind = entryKind(path);
  if (kind == EntryKind::None) return true;
  if (kind != EntryKind::Regular && kind != EntryKind::Link) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size)};
}

bool writeNewFileDurably(const std::filesystem::path& path, const std::string& bytes) {
  int errorCode = 0;
  std::FILE* file = createNewFileForWriting(path, errorCode);
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fflush(file) == 0 && written;
  written = ::fsync(::fileno(file)) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written) ::unlink(path.c_str());
  return written;
}

ExclusiveLock::~ExclusiveLock() {
  if (!held()) return;
  // Removed while still held, so a process that opened this file before the removal finds,
  // once it gets the lock, that its file is no longer the one named (see tryLock).
  ::unlink(file_.c_str());
  ::close(static_cast<int>(handle_));
}

ExclusiveLock::State ExclusiveLock::tryLock(const std::filesystem::path& lockFile) {
  if (held()) return State::Held;
  // A holder may remove the file between our open and our flock: then we hold a lock on a
  // file nobody else can find, so look again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return State::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? State::Busy : State::Unavailable;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(lockFile.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      handle_ = fd;
      file_ = lockFile;
      return State::Held;
    }
    ::close(fd);
  }
  return State::Busy;
}

}  // namespace zelvatrin
