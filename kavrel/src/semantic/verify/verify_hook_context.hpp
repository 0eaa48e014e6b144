#pragma once
// What a descriptor's verification hook is handed: the operation to check,
// and room for the message with which it refuses. The hook returns true
// when the operation passes.

#include <string_view>

#include "semantic/document.hpp"

namespace kavrel::dialect {

struct VerifyHookContext {
  const semantic::Document& document;
  semantic::OperationId operation;
  // A text that outlives the verification (a literal).
  std::string_view message;
};

}  // namespace kavrel::dialect
