#pragma once
// File operations for writing beside a photographer's files: nothing is created through a
// planted link, nothing is replaced unless that was asked for, and a lock dies with its
// process.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvatrin {

/// What lies at a path itself; a symbolic link (or other reparse point) is not followed.
enum class EntryKind { None, Regular, Link, Directory, Other, Unknown };

/// The kind of the entry at `path`, links not followed; None when nothing is there.
EntryKind entryKind(const std::filesystem::path& path);

/// Creates `path` as a new, empty file opened for binary writing. Fails when anything is
/// there already, a dangling link included (O_CREAT | O_EXCL | O_NOFOLLOW, CREATE_NEW with
/// FILE_FLAG_OPEN_REPARSE_POINT). Null on failure with an errno-style `errorCode`
/// (EEXIST when the name is taken).
std::FILE* createNewFileForWriting(const std::filesystem::path& path, int& errorCode);

/// Renames `from` to `to` only when nothing is at `to` (renameat2 with RENAME_NOREPLACE,
/// MoveFileExW without MOVEFILE_REPLACE_EXISTING). False with an errno-style `errorCode`
/// (EEXIST when something is there).
bool moveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       int& errorCode);

/// Removes the entry at `path` when it is a file or a link (the link itself, never what
/// it points to); folders and anything else stay. True when nothing is there afterwards.
bool removeFileOrLink(const std::filesystem::path& path);

/// Which file an entry is, unchanged by renames within its volume: the device (volume
/// serial) and the file's number there, with its size.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the regular file at `path` (a link is not followed); nothing for
/// anything else or when the question fails.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

/// Writes `bytes` to a new file at `path` (see createNewFileForWriting), flushed to the
/// disk before it returns; a failed write leaves no file. False on any failure.
bool writeNewFileDurably(const std::filesystem::path& path, const std::string& bytes);

/// An exclusive, advisory lock named by a file, held until destruction or process death
/// (flock on POSIX, a handle without sharing that deletes its file on close on Windows).
/// The lock file is removed when the lock is released; a crash may leave an unlocked one,
/// which the next holder takes over and removes.
class ExclusiveLock {
 public:
  enum class State { Held, Busy, Unavailable };

  ExclusiveLock() = default;
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  /// Tries once, without waiting: Held on success, Busy when another process holds it,
  /// Unavailable when the lock file cannot be made (a read-only folder, say).
  State tryLock(const std::filesystem::path& lockFile);
  bool held() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::filesystem::path file_;
};

}  // namespace zelvatrin
