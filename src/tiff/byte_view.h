#pragma once
// Checked access to the bytes of one file. Every range test is written so that it cannot
// overflow, integers are assembled from bytes in the stated order, and a cursor that runs
// out of data stays failed and remembers where and why, so parsing code reads straight
// through and asks ok() before a value becomes a count, an offset or a result.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvatrin::tiff {

enum class ByteOrder { Little, Big };

/// The 16-bit value of the two bytes at `p` in `order`.
inline std::uint16_t loadU16(const std::uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                                    : static_cast<std::uint16_t>(p[1] | p[0] << 8);
}
/// The 32-bit value of the four bytes at `p` in `order`.
inline std::uint32_t loadU32(const std::uint8_t* p, ByteOrder order) {
  if (order == ByteOrder::Little) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[0]} << 24;
}

/// A read-only window on bytes owned elsewhere.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// True when [offset, offset + n) lies inside the view.
  bool contains(std::uint64_t offset, std::uint64_t n) const {
    return offset <= size_ && n <= size_ - offset;
  }
  /// The sub-range [offset, offset + n), or an empty view when it does not fit.
  ByteView sub(std::uint64_t offset, std::uint64_t n) const {
    if (!contains(offset, n)) return {};
    return {data_ + offset, static_cast<std::size_t>(n)};
  }
  /// The byte at `offset`; callers check contains() first.
  std::uint8_t operator[](std::size_t offset) const { return data_[offset]; }

  /// A 16-bit value at `offset` in `order`, 0 when out of range.
  std::uint16_t u16(std::uint64_t offset, ByteOrder order) const {
    return contains(offset, 2) ? loadU16(data_ + offset, order) : 0;
  }
  /// A 32-bit value at `offset` in `order`, 0 when out of range.
  std::uint32_t u32(std::uint64_t offset, ByteOrder order) const {
    return contains(offset, 4) ? loadU32(data_ + offset, order) : 0;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/// Reads a ByteView front to back in one byte order; sticky failure keeps the first reason.
class ByteCursor {
 public:
  ByteCursor(ByteView view, ByteOrder order, std::uint64_t position = 0)
      : view_(view), order_(order), position_(position) {
    if (position > view.size()) fail("start beyond the end");
  }

  bool ok() const { return !failed_; }
  const std::string& reason() const { return reason_; }
  std::uint64_t failOffset() const { return failOffset_; }
  std::uint64_t position() const { return position_; }
  ByteOrder order() const { return order_; }

  /// Marks the cursor failed unless it already is; the first reason wins.
  void fail(const char* why) {
    if (failed_) return;
    failed_ = true;
    reason_ = why;
    failOffset_ = position_;
  }
  std::uint16_t u16() { return take<std::uint16_t>(2); }
  std::uint32_t u32() { return take<std::uint32_t>(4); }
  std::uint8_t u8() { return take<std::uint8_t>(1); }
  /// Moves by `n` bytes; fails (and stays put) when that leaves the view.
  void skip(std::uint64_t n) {
    if (!failed_ && !view_.contains(position_, n)) fail("truncated");
    if (!failed_) position_ += n;
  }

 private:
  template <typename T>
  T take(std::uint64_t n) {
    if (!failed_ && !view_.contains(position_, n)) fail("truncated");
    if (failed_) return 0;
    T value = 0;
    if (n == 1) value = static_cast<T>(view_[static_cast<std::size_t>(position_)]);
    if (n == 2) value = static_cast<T>(view_.u16(position_, order_));
    if (n == 4) value = static_cast<T>(view_.u32(position_, order_));
    position_ += n;
    return value;
  }

  ByteView view_;
  ByteOrder order_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
  std::string reason_;
  std::uint64_t failOffset_ = 0;
};

}  // namespace zelvatrin::tiff
