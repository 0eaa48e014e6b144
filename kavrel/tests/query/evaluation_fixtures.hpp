#pragma once
// Documents to evaluate queries over, and a runner that evaluates each
// query twice, under two keys of the evaluator's hash sets, and insists
// that both runs agree on the output (or error) and on the work spent.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "query/builder/query_expr.hpp"
#include "query/eval/evaluate.hpp"
#include "query/eval/pipeline.hpp"
#include "support/document_builder.hpp"

namespace kavrel::query::testing {

using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;
using semantic::OperationId;

inline constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

// The budgets of an evaluation, and what the traversals read besides.
struct Limits {
  std::size_t max_work = UNLIMITED;
  std::size_t max_items = UNLIMITED;
  // The empty registry when null.
  const dialect::DialectRegistry* registry = nullptr;
  bool strict = false;
};

// What one evaluation gave, and the work it spent.
struct Outcome {
  std::expected<QueryOutput, EvaluationError> result;
  std::size_t spent = 0;

  const QueryOutput& output() const { return result.value(); }
  const std::string& error() const { return result.error().message; }
};

// Runs `body(context)` under two hash keys, each time with fresh budgets;
// both runs must agree on the result and on the work spent.
template <typename Body>
Outcome under_two_keys(const semantic::Document& document, Limits limits, Body&& body) {
  const auto once = [&](std::uint64_t seed) {
    EvaluationState state{
        .remaining_work = limits.max_work, .max_items = limits.max_items, .strict = limits.strict};
    EvaluationContext context{.document = document,
                              .registry = limits.registry != nullptr
                                              ? *limits.registry
                                              : dialect::DialectRegistry::empty(),
                              .state = state,
                              .hash_seed = seed,
                              .nesting = 0};
    auto result = body(context);
    EXPECT_EQ(context.nesting, 0U);
    return Outcome{std::move(result), limits.max_work - state.remaining_work};
  };
  Outcome first = once(0x0123456789ABCDEFull);
  const Outcome second = once(0xFEDCBA9876543210ull);
  EXPECT_EQ(first.result, second.result) << "the output depends on the hash key";
  EXPECT_EQ(first.spent, second.spent) << "the work depends on the hash key";
  return first;
}

// Evaluates `query` as the entry does.
inline Outcome evaluate(const builder::UntypedQuery& query, const semantic::Document& document,
                        Limits limits = {}) {
  return under_two_keys(document, limits,
                        [&](EvaluationContext& context) { return evaluate_query(query, context); });
}

// Runs `expression` on a given input, as a nested query would.
inline Outcome evaluate_on(const model::Expression& expression, const semantic::Document& document,
                           const QueryOutput& input, Limits limits = {}) {
  return under_two_keys(document, limits, [&](EvaluationContext& context) {
    return evaluate_expression(expression, context, QueryOutput(input));
  });
}

// The live operations of `document`, in arena order.
inline std::vector<OperationId> live_operations(const semantic::Document& document) {
  const semantic::LiveOperations live = document.live_operations();
  return {live.begin(), live.end()};
}

// `run` failed with `error` when one is given, else it yields `expected`.
inline void expect_outcome(const Outcome& run, const QueryOutput& expected, const char* error) {
  if (error != nullptr) {
    EXPECT_EQ(run.error(), error);
  } else {
    EXPECT_EQ(run.output(), expected);
  }
}

inline QueryOutput operations(std::vector<OperationId> items) {
  return QueryOutput::Operations{std::move(items)};
}

inline QueryOutput values(std::vector<std::string> items) {
  return QueryOutput::Values{std::move(items)};
}

inline QueryOutput tally(std::vector<std::pair<std::string, std::uint64_t>> counts) {
  QueryOutput::Tally result;
  for (auto& [key, count] : counts) {
    result.counts.emplace(std::move(key), count);
  }
  return result;
}

inline QueryOutput map(std::vector<std::pair<std::string, QueryOutput>> entries) {
  QueryOutput::Map result;
  for (auto& [key, value] : entries) {
    result.entries.emplace(std::move(key), std::move(value));
  }
  return result;
}

inline constexpr const char* WORK_LIMIT =
    "query work limit exceeded; fixed points may need unique or a larger work limit";
inline constexpr const char* ITEM_LIMIT =
    "query stream size limit exceeded; use unique or a larger item limit";
inline constexpr const char* WRONG_RESULT = "unexpected structured query result type";

// A module with two functions, written out:
//
//   builtin.module {
//     func.func @add(%a: i32, %b: i32) -> i32 {
//       %0 = arith.addi %a, %b : i32
//       func.return %0 : i32
//     }
//     func.func @main() -> i32 attributes {sym_visibility = "public"} {
//       %c1 = arith.constant 1 : i32
//       %c2 = arith.constant 2 : i32
//       %r = func.call @add(%c1, %c2) : (i32, i32) -> i32
//       %p = arith.cmpi slt, %c1, %c2 : i32
//       %s = scf.if %p -> (i32) {
//         scf.yield %r : i32
//       } else {
//         scf.yield %c1 : i32
//       }
//       func.return %s : i32
//     }
//   }
//
// Thirteen live operations, in this arena order.
struct SampleModule {
  semantic::Document document;
  OperationId module, add_func, addi, add_return, main_func, c1, c2, call, cmpi, scf_if, then_yield,
      else_yield, main_return;

  std::vector<OperationId> all() const {
    return {module, add_func, addi,   add_return, main_func,  c1,         c2,
            call,   cmpi,     scf_if, then_yield, else_yield, main_return};
  }
};

inline SampleModule sample_module() {
  DocumentBuilder b;
  const semantic::TypeId i1 = b.integer_type(1);
  const semantic::TypeId i32 = b.integer_type(32);
  OperationId module, add_func, addi, add_return, main_func, c1, c2, call, cmpi, scf_if, then_yield,
      else_yield, main_return;
  module = b.root("builtin.module", OpParts().regions(1));
  const semantic::BlockId body = b.add_block(b.region(module));

  add_func =
      b.append(body, "func.func",
               OpParts()
                   .attribute("sym_name", b.string_attribute("add"))
                   .attribute("function_type", b.type_attribute(b.function_type({i32, i32}, {i32})))
                   .regions(1));
  const semantic::BlockId add_entry = b.add_block(b.region(add_func), {i32, i32});
  addi = b.append(
      add_entry, "arith.addi",
      OpParts().operands({b.argument(add_entry, 0), b.argument(add_entry, 1)}).results({i32}));
  add_return = b.append(add_entry, "func.return", OpParts().operands({b.result(addi)}));

  main_func = b.append(body, "func.func",
                       OpParts()
                           .attribute("sym_name", b.string_attribute("main"))
                           .attribute("function_type", b.type_attribute(b.function_type({}, {i32})))
                           .attribute("sym_visibility", b.string_attribute("public"))
                           .regions(1));
  const semantic::BlockId main_entry = b.add_block(b.region(main_func));
  c1 = b.append(main_entry, "arith.constant",
                OpParts().attribute("value", b.integer_attribute(1, i32)).results({i32}));
  c2 = b.append(main_entry, "arith.constant",
                OpParts().attribute("value", b.integer_attribute(2, i32)).results({i32}));
  call = b.append(main_entry, "func.call",
                  OpParts()
                      .operands({b.result(c1), b.result(c2)})
                      .results({i32})
                      .attribute("callee", b.symbol_attribute({"add"}))
                      .callee_attribute("callee"));
  cmpi = b.append(main_entry, "arith.cmpi",
                  OpParts()
                      .operands({b.result(c1), b.result(c2)})
                      .results({i1})
                      .property("predicate", b.integer_attribute(2, b.integer_type(64))));
  scf_if = b.append(main_entry, "scf.if",
                    OpParts().operands({b.result(cmpi)}).results({i32}).regions(2));
  const semantic::BlockId then_block = b.add_block(b.region(scf_if, 0));
  then_yield = b.append(then_block, "scf.yield", OpParts().operands({b.result(call)}));
  const semantic::BlockId else_block = b.add_block(b.region(scf_if, 1));
  else_yield = b.append(else_block, "scf.yield", OpParts().operands({b.result(c1)}));
  main_return = b.append(main_entry, "func.return", OpParts().operands({b.result(scf_if)}));
  return {std::move(b).finish(),
          module,
          add_func,
          addi,
          add_return,
          main_func,
          c1,
          c2,
          call,
          cmpi,
          scf_if,
          then_yield,
          else_yield,
          main_return};
}

// A document of `count` top-level operations with the given names in turn.
inline semantic::Document flat_document(std::size_t count,
                                        const std::vector<std::string>& names = {"test.op"}) {
  DocumentBuilder b;
  for (std::size_t i = 0; i < count; ++i) {
    b.root(names[i % names.size()]);
  }
  return std::move(b).finish();
}

}  // namespace kavrel::query::testing
