#include "openengine/dng/file_sink.h"

#include <cerrno>

#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/text.h"

namespace zelvatrin::openengine {

FileSink::~FileSink() {
  // Only reached after an earlier failure or when the caller gave up: nothing to report.
  if (file_ != nullptr) std::fclose(file_);
}

bool FileSink::fail() {
  if (errorCode_ == 0) errorCode_ = errno != 0 ? errno : EIO;
  return false;
}

bool FileSink::failWith(int code) {
  if (errorCode_ == 0) errorCode_ = code;
  return false;
}

bool FileSink::open(const std::string& utf8Path) {
  int code = 0;
  file_ = openFileForWriting(pathFromUtf8(utf8Path), code);
  if (file_ == nullptr) {
    errorCode_ = code;
    return false;
  }
  return true;
}

bool FileSink::write(std::string_view bytes) {
  if (file_ == nullptr || errorCode_ != 0) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail();
  position_ += bytes.size();
  return true;
}

bool FileSink::patch(std::uint64_t offset, std::string_view bytes) {
  if (file_ == nullptr || errorCode_ != 0) return false;
  // Only header words are patched, so the offset always fits a long.
  if (offset + bytes.size() > position_ || offset > 0x7FFFFFFF) {
    errorCode_ = EINVAL;
    return false;
  }
  errno = 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return fail();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail();
  if (std::fseek(file_, 0, SEEK_END) != 0) return fail();
  return true;
}

bool FileSink::close() {
  if (file_ == nullptr) return errorCode_ == 0;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  if (!flushed) fail();
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) fail();
  return flushed && closed && errorCode_ == 0;
}

namespace {

// Creates "<target>.partial", or "<target>.partial-2" and on when a name is taken, as a new
// file (never through a link planted at the name), and returns its name. When creation
// fails for another reason the first name is returned, so the writer meets that error.
std::string createTemporaryFor(const std::string& target) {
  constexpr int kMostAttempts = 1000;
  for (int n = 1; n <= kMostAttempts; ++n) {
    const std::string name = target + ".partial" + (n == 1 ? "" : "-" + std::to_string(n));
    int code = 0;
    std::FILE* file = createNewFileForWriting(pathFromUtf8(name), code);
    if (file != nullptr) {
      std::fclose(file);
      return name;
    }
    if (code != EEXIST) break;
  }
  return target + ".partial";
}

}  // namespace

OutputStaging::OutputStaging(const std::vector<std::string>& targets) : targets_(targets) {
  for (const auto& target : targets) {
    const FileType type = statusType(pathFromUtf8(target));
    staged_.push_back(type == FileType::NotFound || type == FileType::Regular);
    temporaries_.push_back(staged_.back() ? createTemporaryFor(target) : target);
  }
}

OutputStaging::~OutputStaging() {
  // Nothing of a temporary that was not renamed stays behind; a missing one is fine.
  for (std::size_t i = committed_; i < temporaries_.size(); ++i)
    if (staged_[i]) removeFile(pathFromUtf8(temporaries_[i]));
}

bool OutputStaging::commit(int& errorCode) {
  for (; committed_ < targets_.size(); ++committed_) {
    if (!staged_[committed_]) continue;
    errno = 0;
    if (!moveFileReplacing(pathFromUtf8(temporaries_[committed_]),
                           pathFromUtf8(targets_[committed_]))) {
      errorCode = errno != 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

}  // namespace zelvatrin::openengine
