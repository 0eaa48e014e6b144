#pragma once
// One 32-bit index type per kind of entity. Each kind is its own type, so
// passing an operation index where a block index is expected does not
// compile; the raw number is reached only through `value()`.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace kavrel::support {

// `Tag` is an empty struct that names the kind, for example
// `using OperationIndex = StrongIndex<struct OperationIndexTag>;`.
template <typename Tag>
class StrongIndex {
 public:
  using value_type = std::uint32_t;

  constexpr StrongIndex() = default;
  constexpr explicit StrongIndex(std::uint32_t value) : value_(value) {}

  constexpr std::uint32_t value() const { return value_; }

  // For indexing standard containers.
  constexpr std::size_t index() const { return value_; }

  // The index after this one; callers check against their container's size
  // first, so this never wraps on an index that names an element.
  constexpr StrongIndex next() const { return StrongIndex(value_ + 1); }

  friend constexpr bool operator==(StrongIndex, StrongIndex) = default;
  friend constexpr auto operator<=>(StrongIndex, StrongIndex) = default;

 private:
  std::uint32_t value_ = 0;
};

}  // namespace kavrel::support

template <typename Tag>
struct std::hash<kavrel::support::StrongIndex<Tag>> {
  std::size_t operator()(kavrel::support::StrongIndex<Tag> index) const noexcept {
    return std::hash<std::uint32_t>{}(index.value());
  }
};
