#pragma once
// Generated documents of any size for the analysis tests and benchmarks,
// built with the store's own operations (through DocumentBuilder):
//
//   builtin.module {
//     func.func @f0 { ^bb(i32): %v = test.def(...); func.call @fK(%v); ...
//                     cf.cond_br ^next(%v), ^random(%v) }
//     func.func @f1 { ... }
//   }
//
// Every block takes one i32 argument; each block ends in a conditional
// branch to the next block (sometimes the one after it, which leaves blocks
// that nothing reaches) and to a random block nearby (loops and forward
// jumps); the last block returns. Calls name earlier functions, and one in
// `missing_every` names nothing.

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document_builder.hpp"

namespace kavrel::testing {

struct GeneratedShape {
  std::uint32_t functions = 1;
  std::uint32_t blocks_per_function = 1;
  // test.def operations per block, each using the previous value.
  std::uint32_t definitions_per_block = 1;
  // A call after every `call_every`-th definition (0: no calls).
  std::uint32_t call_every = 4;
  std::uint32_t missing_every = 16;
  // Branches jump at most this far back or ahead.
  std::uint32_t branch_window = 64;
  // Each conditional branch branches on an `i1` that `test.cond` defines
  // just before it (else it has no operand).
  bool conditions = false;
  std::uint64_t seed = 1;
};

struct GeneratedDocument {
  semantic::Document document;
  semantic::OperationId module;
  std::vector<semantic::OperationId> functions;
  // Every test.def operation and every call, in creation order.
  std::vector<semantic::OperationId> definitions;
  std::vector<semantic::OperationId> calls;
  std::vector<semantic::BlockId> blocks;
};

inline GeneratedDocument generate_document(const GeneratedShape& shape) {
  DocumentBuilder b;
  std::mt19937_64 random(shape.seed);
  const auto below = [&](std::uint64_t bound) {
    return static_cast<std::uint32_t>(random() % bound);
  };
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::TypeId signature = b.function_type({i32}, {});
  const semantic::AttributeId function_type = b.type_attribute(signature);
  GeneratedDocument g{
      .document = semantic::Document(semantic::allocate_document_identity(),
                                     std::make_shared<semantic::HandleIdentityState>(),
                                     semantic::RetentionMode::Semantic),
      .module = b.root("builtin.module", OpParts().regions(1)),
      .functions = {},
      .definitions = {},
      .calls = {},
      .blocks = {}};
  const semantic::BlockId top = b.add_block(b.region(g.module));
  std::uint64_t definitions = 0;
  for (std::uint32_t f = 0; f < shape.functions; ++f) {
    const semantic::OperationId func =
        b.append(top, "func.func",
                 OpParts()
                     .attribute("sym_name", b.string_attribute("f" + std::to_string(f)))
                     .attribute("function_type", function_type)
                     .regions(1));
    g.functions.push_back(func);
    const std::uint32_t n = shape.blocks_per_function;
    std::vector<semantic::BlockId> blocks;
    for (std::uint32_t i = 0; i < n; ++i) {
      blocks.push_back(b.add_block(b.region(func), {i32}));
    }
    g.blocks.insert(g.blocks.end(), blocks.begin(), blocks.end());
    for (std::uint32_t i = 0; i < n; ++i) {
      semantic::ValueReference last = b.argument(blocks[i]);
      for (std::uint32_t d = 0; d < shape.definitions_per_block; ++d) {
        const semantic::OperationId def =
            b.append(blocks[i], "test.def", OpParts().operands({last}).results({i32}));
        g.definitions.push_back(def);
        last = b.result(def);
        if (shape.call_every != 0 && ++definitions % shape.call_every == 0) {
          const bool missing = shape.missing_every != 0 && below(shape.missing_every) == 0;
          const std::string callee = missing ? "missing" : "f" + std::to_string(below(f + 1));
          g.calls.push_back(b.append(
              blocks[i], "func.call",
              OpParts().operands({last}).attribute("callee", b.symbol_attribute({callee}))));
        }
      }
      if (i + 1 == n) {
        b.append(blocks[i], "func.return");
        continue;
      }
      // Usually the next block; now and then the one after, so that the
      // next is reached only if some other branch targets it.
      const std::uint32_t next = i + 2 < n && below(16) == 0 ? i + 2 : i + 1;
      const std::uint32_t low = i > shape.branch_window ? i - shape.branch_window : 0;
      const std::uint32_t high = std::min(n - 1, i + shape.branch_window);
      const std::uint32_t jump = low + below(high - low + 1);
      OpParts branch;
      if (shape.conditions) {
        const semantic::TypeId i1 = b.integer_type(1);
        branch.operands({b.result(b.append(blocks[i], "test.cond", OpParts().results({i1})))});
      }
      b.append(blocks[i], "cf.cond_br",
               branch.successor(blocks[next], {last}).successor(blocks[jump], {last}));
    }
  }
  g.document = std::move(b).finish();
  return g;
}

}  // namespace kavrel::testing
