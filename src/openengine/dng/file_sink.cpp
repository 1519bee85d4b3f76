#include "openengine/dng/file_sink.h"

#include <cerrno>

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

}  // namespace zelvatrin::openengine
