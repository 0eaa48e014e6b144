/*
 * Keeps a reference count, a size and the bytes in one heap block. The first holder starts the
 * count at one, copies raise it, and whichever release brings it to zero frees the block. Empty
 * text never allocates, so a null buffer stands for it throughout.
 */
#include "semantic/values/shared_bytes.hpp"

#include <cstring>
#include <new>

namespace kavrel::semantic {

// One allocation: the header followed by the bytes.
struct SharedBytes::Buffer {
  std::atomic<std::size_t> references;
  std::size_t size;

  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

SharedBytes::SharedBytes(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  void* memory = ::operator new(sizeof(Buffer) + bytes.size());
  buffer_ = new (memory) Buffer{{1}, bytes.size()};
  std::memcpy(buffer_->bytes(), bytes.data(), bytes.size());
}

std::string_view SharedBytes::view() const noexcept {
  return buffer_ == nullptr ? std::string_view{} : std::string_view(buffer_->bytes(), buffer_->size);
}

std::size_t SharedBytes::size() const noexcept { return buffer_ == nullptr ? 0 : buffer_->size; }

std::size_t SharedBytes::use_count() const noexcept {
  return buffer_ == nullptr ? 0 : buffer_->references.load(std::memory_order_relaxed);
}

void SharedBytes::retain() const noexcept {
  if (buffer_ != nullptr) {
    buffer_->references.fetch_add(1, std::memory_order_relaxed);
  }
}

void SharedBytes::release() noexcept {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
  // Acquire-release ordering makes other holders' earlier use of the buffer happen before it is
  // destroyed.
  if (buffer_ != nullptr && buffer_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buffer_->~Buffer();
    ::operator delete(buffer_);
  }
  buffer_ = nullptr;
}

}  // namespace kavrel::semantic
