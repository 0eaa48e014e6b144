#pragma once
// Filling the working copy can meet a 32-bit table or pool limit or run out
// of generation stamps; the editor reports either as EditError::StoreLimit.

#include <expected>
#include <utility>

#include "semantic/edit_error.hpp"
#include "semantic/store_error.hpp"

namespace kavrel::semantic::edit {

template <typename T>
using StoreResult = std::expected<T, EditError>;

inline std::unexpected<EditError> store_limit(StoreError error) {
  return std::unexpected(EditError{EditError::StoreLimit{std::move(error)}});
}

// An editor step's own error passes unchanged.
inline std::unexpected<EditError> store_limit(EditError error) {
  return std::unexpected(std::move(error));
}

// The value of `expression` (a std::expected<T, StoreError> or a
// StoreResult<T>) as `target`, or a return of its error as an EditError.
#define KAVREL_EDIT_TRY_STORE(target, expression)                                     \
  auto target##_result = (expression);                                                \
  if (!target##_result) {                                                             \
    return ::kavrel::semantic::edit::store_limit(std::move(target##_result).error()); \
  }                                                                                   \
  auto target = std::move(*target##_result)

}  // namespace kavrel::semantic::edit
