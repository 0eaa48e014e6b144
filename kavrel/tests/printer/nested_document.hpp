#pragma once
// A document nested as deep as asked, for the tests of printing on a small
// stack.

#include <cstddef>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {

// `levels` operations, each holding the next in the one block of its one
// region; the innermost uses the outermost block's argument.
inline semantic::Document nested_document(std::size_t levels) {
  DocumentBuilder builder;
  const auto i32 = builder.integer_type(32);
  semantic::OperationId op = builder.root("n", OpParts().regions(1));
  const semantic::BlockId outer = builder.add_block(builder.region(op), {i32});
  semantic::BlockId block = outer;
  for (std::size_t level = 1; level < levels; ++level) {
    op = builder.append(block, "n", OpParts().regions(1));
    block = builder.add_block(builder.region(op));
  }
  builder.append(block, "leaf", OpParts().operands({builder.argument(outer)}));
  return std::move(builder).finish();
}

}  // namespace kavrel::testing
