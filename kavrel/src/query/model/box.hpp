#pragma once
// An owning box with value semantics: a query tree holds its nested
// expressions and predicates through boxes, so that copying a tree copies
// every node and no two trees ever share one.

#include <memory>
#include <utility>

namespace kavrel::query::model {

// Holds exactly one heap-allocated T. Copying copies the held value (so
// the copy of a tree is independent of the original); moving transfers it
// and leaves the source empty, a state in which a box may only be
// destroyed, assigned to or copied (its copy is empty too).
template <typename T>
class Box {
 public:
  Box() : value_(std::make_unique<T>()) {}
  explicit Box(T value) : value_(std::make_unique<T>(std::move(value))) {}

  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) {
      Box copy(other);
      value_ = std::move(copy.value_);
    }
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  // False only for a moved-from box.
  explicit operator bool() const { return value_ != nullptr; }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace kavrel::query::model
