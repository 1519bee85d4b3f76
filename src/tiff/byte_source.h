#pragma once
// Where a TIFF stream's bytes come from: a file read piece by piece (the pre-flight
// inspection reads a few kilobytes of a large raw file) or bytes already in memory (the
// engine holds the whole frame). Every read is range-checked here, once for both.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tiff/byte_view.h"

namespace zelvatrin::tiff {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  /// The number of bytes the source holds.
  virtual std::uint64_t size() const = 0;

  /// True when `length` bytes at `offset` lie inside the source and were copied whole.
  bool read(std::uint64_t offset, std::size_t length, void* buffer);

  /// Bytes copied out so far: how much of a file a reader needed.
  std::uint64_t bytesRead() const { return bytesRead_; }

 protected:
  /// Copies a range already known to lie inside the source.
  virtual bool readInside(std::uint64_t offset, std::size_t length, void* buffer) = 0;

 private:
  std::uint64_t bytesRead_ = 0;
};

/// Bytes owned elsewhere, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  ByteView view() const { return bytes_; }

 protected:
  bool readInside(std::uint64_t offset, std::size_t length, void* buffer) override;

 private:
  ByteView bytes_;
};

/// A file opened by UTF-8 path, its size measured once at open time; null when it cannot
/// be opened.
std::unique_ptr<ByteSource> openFileSource(const std::string& utf8Path);

}  // namespace zelvatrin::tiff
