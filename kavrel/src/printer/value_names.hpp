#pragma once
// How a printer names values and blocks when it does not number the
// document itself: text spliced into a retained source must use the names
// that the source around it defines and uses.

#include <cstdint>

#include "printer/print_error.hpp"
#include "printer/text_sink.hpp"
#include "semantic/handles.hpp"

namespace kavrel::printer {

class ValueNames {
 public:
  ValueNames() = default;
  ValueNames(const ValueNames&) = delete;
  ValueNames& operator=(const ValueNames&) = delete;
  virtual ~ValueNames() = default;

  // The value as an operand names it (`%x`, `%x#1`); fails, writing
  // nothing, for a value that does not exist.
  [[nodiscard]] virtual PrintStatus value(TextSink& sink, const semantic::ValueId& value) = 0;
  // The block's label with its caret; fails, writing nothing, for a block
  // that does not exist.
  [[nodiscard]] virtual PrintStatus block(TextSink& sink, const semantic::BlockId& block) = 0;
  // The result list that defines the operation's first `count` results, as
  // it stands before ` = ` (`%a:2, %b`); `count` is at least 1.
  [[nodiscard]] virtual PrintStatus results(TextSink& sink, const semantic::OperationId& operation,
                                            std::uint32_t count) = 0;
};

}  // namespace kavrel::printer
