#pragma once
// An immutable byte buffer shared by reference count: the payloads of
// elements literals, the texts of wide numbers and of opaque types and
// attributes, and the unparsed text of an operation. Copies share the
// buffer, so copying a value with a payload of many megabytes costs one
// atomic increment.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kavrel::semantic {

class SharedBytes {
 public:
  // The empty text, without a buffer.
  SharedBytes() noexcept = default;
  // A new buffer holding a copy of `bytes`.
  explicit SharedBytes(std::string_view bytes);

  SharedBytes(const SharedBytes& other) noexcept : buffer_(other.buffer_) { retain(); }
  SharedBytes(SharedBytes&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  SharedBytes& operator=(const SharedBytes& other) noexcept {
    SharedBytes copy(other);
    swap(copy);
    return *this;
  }
  SharedBytes& operator=(SharedBytes&& other) noexcept {
    SharedBytes moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~SharedBytes() { release(); }

  std::string_view view() const noexcept;
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Whether both hold the very same buffer (two empty texts count as one).
  bool shares_buffer_with(const SharedBytes& other) const noexcept {
    return buffer_ == other.buffer_;
  }
  // Holders of the buffer, this one included; 0 for the empty text.
  std::size_t use_count() const noexcept;

  // Byte equality; a shared buffer is equal without reading it.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
    return a.buffer_ == b.buffer_ || a.view() == b.view();
  }

  void swap(SharedBytes& other) noexcept { std::swap(buffer_, other.buffer_); }

 private:
  struct Buffer;
  void retain() const noexcept;
  void release() noexcept;

  Buffer* buffer_ = nullptr;
};

}  // namespace kavrel::semantic
