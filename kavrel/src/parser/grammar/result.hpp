#pragma once
// Results of grammar methods: success (with a value such as a clean flag) or
// a fatal fault of the event stream, which ends the parse.

#include <expected>
#include <utility>

#include "representation/compact_error.hpp"

namespace kavrel::parser::grammar {

using Status = std::expected<void, representation::CompactError>;
template <class T>
using Result = std::expected<T, representation::CompactError>;

}  // namespace kavrel::parser::grammar

// Passes a fatal error of `expr` straight up to the caller.
#define KAVREL_TRY(expr)                                  \
  do {                                                    \
    if (auto kavrel_try_result_ = (expr); !kavrel_try_result_) \
      return std::unexpected(kavrel_try_result_.error()); \
  } while (0)

// Declares `var` with the value of `expr`, or passes its fatal error up.
#define KAVREL_TRY_VALUE(var, expr)                      \
  auto var##_result_ = (expr);                           \
  if (!var##_result_) return std::unexpected(var##_result_.error()); \
  auto var = std::move(*var##_result_)
