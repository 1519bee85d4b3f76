#pragma once
// An output file written front to back, every write, flush and close checked, with the
// system's error code kept for the caller's write-error report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zelvatrin::openengine {

/// A checked binary output file; after the first failure every call fails.
class FileSink {
 public:
  FileSink() = default;
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  /// Creates or truncates the file at `utf8Path`; false with errorCode() set on failure.
  bool open(const std::string& utf8Path);
  /// Appends `bytes`; false with errorCode() set on failure.
  bool write(std::string_view bytes);
  /// Overwrites bytes at `offset` (before the end) and leaves the position at the end.
  bool patch(std::uint64_t offset, std::string_view bytes);
  /// Flushes and closes; false with errorCode() set when either fails.
  bool close();

  /// Records `code` as the failure unless one is already known; returns false.
  bool failWith(int code);

  /// Bytes written so far (the offset of the next write).
  std::uint64_t position() const { return position_; }
  /// The errno-style code of the first failure, 0 when none.
  int errorCode() const { return errorCode_; }

 private:
  bool fail();

  std::FILE* file_ = nullptr;
  std::uint64_t position_ = 0;
  int errorCode_ = 0;
};

/// The temporary files an engine call writes its outputs into, one beside each target (so
/// the rename stays in one folder): renamed over the targets only once every output is
/// complete, and removed on every other way out, so an existing target is never touched by
/// a failed or cancelled merge. A target that exists and is no regular file (a device, a
/// pipe) is written in place, since renaming over it would replace the device itself.
class OutputStaging {
 public:
  explicit OutputStaging(const std::vector<std::string>& targets);
  ~OutputStaging();
  OutputStaging(const OutputStaging&) = delete;
  OutputStaging& operator=(const OutputStaging&) = delete;

  /// Where output `index` is written until commit().
  const std::string& temporaryPath(std::size_t index) const { return temporaries_[index]; }
  /// Renames every temporary over its target (replacing it); false with `errorCode` set
  /// at the first that fails, whose temporary and the later ones are then removed.
  bool commit(int& errorCode);

 private:
  std::vector<std::string> targets_;
  std::vector<std::string> temporaries_;
  std::vector<bool> staged_;  // false: written in place
  std::size_t committed_ = 0;
};

}  // namespace zelvatrin::openengine
