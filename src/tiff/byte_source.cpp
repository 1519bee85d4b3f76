/*
 * Gives every byte source one range check and provides two sources: a file read at offsets through
 * the platform's binary-file calls, and a memory view copied with memcpy. ByteSource::read checks
 * the range, then hands it to readInside, then adds the length to the running count.
 */
#include "tiff/byte_source.h"

#include <cstring>

#include "platform/binary_file.h"

namespace zelvatrin::tiff {
namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(BinaryFile file, std::int64_t size)
      : file_(std::move(file)), size_(size < 0 ? 0 : static_cast<std::uint64_t>(size)) {}
  std::uint64_t size() const override { return size_; }

 protected:
  bool readInside(std::uint64_t offset, std::size_t length, void* buffer) override {
    return binaryFileReadAt(file_.get(), static_cast<std::int64_t>(offset), buffer, length);
  }

 private:
  BinaryFile file_;
  std::uint64_t size_;
};

}  // namespace

bool ByteSource::read(std::uint64_t offset, std::size_t length, void* buffer) {
  // Written so that neither comparison can overflow.
  const std::uint64_t total = size();
  if (offset > total || length > total - offset) return false;
  if (!readInside(offset, length, buffer)) return false;
  // Only reads that succeed are counted, so bytesRead reports bytes actually copied.
  bytesRead_ += length;
  return true;
}

bool MemorySource::readInside(std::uint64_t offset, std::size_t length, void* buffer) {
  if (length != 0) std::memcpy(buffer, bytes_.data() + offset, length);
  return true;
}

std::unique_ptr<ByteSource> openFileSource(const std::string& utf8Path) {
  BinaryFile file = openBinaryFile(utf8Path);
  if (!file) return nullptr;
  const std::int64_t size = binaryFileSize(file.get());
  return std::make_unique<FileSource>(std::move(file), size);
}

}  // namespace zelvatrin::tiff
