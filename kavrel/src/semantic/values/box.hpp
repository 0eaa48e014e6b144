#pragma once
// An owning pointer with value semantics, for the nested parts of values
// (a tensor's element type, a name location's child). Copying a Box copies
// what it holds; an empty Box holds nothing.
//
// Box<T> works while T is still incomplete: copying and destroying go
// through the functions `box_clone(const T&)` and `box_destroy(T*)`, which
// each boxed value type declares beside itself and defines where it is
// complete. So a header can hold `Box<AttributeValue>` without including
// the attribute vocabulary.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "semantic/values/tagged_value.hpp"

namespace kavrel::semantic {

template <typename T>
class Box {
 public:
  Box() noexcept = default;
  Box(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // NOLINTNEXTLINE(google-explicit-constructor): a value converts to its box.
  Box(const T& value) : value_(box_clone(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Box(T&& value) : value_(new T(std::move(value))) {}
  // A value's alternative converts to a box of the value (`Box<TypeValue>`
  // from `TypeValue::Integer{32}`). T is complete wherever this is used:
  // the Box and T cases are ruled out before T is looked into.
  template <typename Alternative>
    requires(!std::is_same_v<std::remove_cvref_t<Alternative>, Box> &&
             !std::is_same_v<std::remove_cvref_t<Alternative>, T> &&
             !std::is_same_v<std::remove_cvref_t<Alternative>, std::nullptr_t> &&
             AlternativeOf<Alternative, typename T::Variant>)
  Box(Alternative&& alternative)  // NOLINT(google-explicit-constructor)
      : value_(new T(std::forward<Alternative>(alternative))) {}
  Box(const Box& other) : value_(other.value_ == nullptr ? nullptr : box_clone(*other.value_)) {}
  Box(Box&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Box& operator=(const Box& other) {
    if (this != &other) {
      Box copy(other);
      swap(copy);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    Box moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Box() {
    if (value_ != nullptr) {
      box_destroy(value_);
    }
  }

  explicit operator bool() const noexcept { return value_ != nullptr; }
  bool has_value() const noexcept { return value_ != nullptr; }
  const T* get() const noexcept { return value_; }
  T* get() noexcept { return value_; }
  const T& operator*() const noexcept { return *value_; }
  T& operator*() noexcept { return *value_; }
  const T* operator->() const noexcept { return value_; }
  T* operator->() noexcept { return value_; }

  void swap(Box& other) noexcept { std::swap(value_, other.value_); }

 private:
  T* value_ = nullptr;
};

}  // namespace kavrel::semantic
