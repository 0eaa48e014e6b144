#pragma once
// SipHash-1-3 (one compression round per word, three finalisation rounds),
// the keyed hash that CPython itself uses for str and bytes. Handles of the
// Python module hash a fixed little-endian byte layout with it, so equal
// handles hash alike without any per-process table.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kavrel::support {

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1,
                        std::span<const std::byte> bytes) noexcept;

// Collects the bytes of one hash input, each value little-endian whatever
// the host's byte order. Inputs of the handles are small and fixed in size.
class SipHashInput {
 public:
  static constexpr std::size_t CAPACITY = 128;

  void u8(std::uint8_t value) noexcept { put(value, 1); }
  void u32(std::uint32_t value) noexcept { put(value, 4); }
  void u64(std::uint64_t value) noexcept { put(value, 8); }

  std::span<const std::byte> bytes() const noexcept { return {bytes_, size_}; }
  // The hash with both keys zero.
  std::uint64_t hash() const noexcept { return siphash13(0, 0, bytes()); }

 private:
  void put(std::uint64_t value, std::size_t width) noexcept {
    for (std::size_t i = 0; i < width && size_ < CAPACITY; ++i) {
      bytes_[size_++] = static_cast<std::byte>((value >> (8 * i)) & 0xFFU);
    }
  }

  std::byte bytes_[CAPACITY] = {};
  std::size_t size_ = 0;
};

}  // namespace kavrel::support
