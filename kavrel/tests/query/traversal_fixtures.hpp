#pragma once
// A module with calls, branches, block arguments and a function without a
// body, built only from operations the baseline registry describes, for
// the traversals that follow references.

#include <optional>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"

namespace kavrel::query::testing {

// Written out:
//
//   builtin.module {
//     func.func private @ext(i32) -> i32
//     func.func @leaf() -> i32 {
//       %k = arith.constant 7 : i32
//       func.return %k : i32
//     }
//     func.func @callee() -> i32 {
//       %0 = func.call @leaf() : () -> i32
//       func.return %0 : i32
//     }
//     func.func @main(%a: i32, %flag: i1) -> i32 {
//       %c = arith.constant 1 : i32
//       cf.cond_br %flag, ^bb1(%c : i32), ^bb2
//     ^bb1(%v: i32):
//       %r = func.call @callee() : () -> i32
//       cf.br ^bb2
//     ^bb2:
//       %s = arith.addi %a, %c : i32
//       func.return %s : i32
//     }
//     func.func @calls_ext(%p: i32) -> i32 {
//       %e = func.call @ext(%p) : (i32) -> i32
//       func.return %e : i32
//     }
//   }
//
// Eighteen live operations, in this arena order. @ext keeps its one region,
// empty, as MLIR stores a declaration.
struct ControlFlowOperations {
  OperationId module, ext, leaf, leaf_constant, leaf_return, callee, callee_call, callee_return,
      main, constant, cond_br, call, br, add, main_return, calls_ext, ext_call, ext_return;
};

struct ControlFlowModule : ControlFlowOperations {
  semantic::Document document;

  std::vector<OperationId> all() const {
    return {module,      ext,           leaf,        leaf_constant, leaf_return, callee,
            callee_call, callee_return, main,        constant,      cond_br,     call,
            br,          add,           main_return, calls_ext,     ext_call,    ext_return};
  }
};

class ControlFlowBuilder {
 public:
  // Without the module, the functions stand at the top level of the file,
  // and `module` names no operation.
  explicit ControlFlowBuilder(bool in_module = true) {
    if (in_module) {
      module_ = b_.root("builtin.module", OpParts().regions(1));
      body_ = b_.add_block(b_.region(module_));
    }
  }

  ControlFlowModule build() && {
    ControlFlowOperations m;
    m.module = module_;
    // A declaration: its region stays without blocks.
    m.ext = function("ext", {i32_}, {i32_});

    m.leaf = function("leaf", {}, {i32_});
    const semantic::BlockId leaf_entry = b_.add_block(b_.region(m.leaf));
    m.leaf_constant = constant(leaf_entry, 7);
    m.leaf_return =
        b_.append(leaf_entry, "func.return", OpParts().operands({b_.result(m.leaf_constant)}));

    m.callee = function("callee", {}, {i32_});
    const semantic::BlockId callee_entry = b_.add_block(b_.region(m.callee));
    m.callee_call = call(callee_entry, "leaf", {});
    m.callee_return =
        b_.append(callee_entry, "func.return", OpParts().operands({b_.result(m.callee_call)}));

    m.main = function("main", {i32_, i1_}, {i32_});
    const semantic::BlockId entry = b_.add_block(b_.region(m.main), {i32_, i1_});
    const semantic::BlockId bb1 = b_.add_block(b_.region(m.main), {i32_}, "bb1");
    const semantic::BlockId bb2 = b_.add_block(b_.region(m.main), {}, "bb2");
    m.constant = constant(entry, 1);
    m.cond_br = b_.append(entry, "cf.cond_br",
                          OpParts()
                              .operands({b_.argument(entry, 1)})
                              .successor(bb1, {b_.result(m.constant)})
                              .successor(bb2));
    m.call = call(bb1, "callee", {});
    m.br = b_.append(bb1, "cf.br", OpParts().successor(bb2));
    m.add = b_.append(
        bb2, "arith.addi",
        OpParts().operands({b_.argument(entry, 0), b_.result(m.constant)}).results({i32_}));
    m.main_return = b_.append(bb2, "func.return", OpParts().operands({b_.result(m.add)}));

    m.calls_ext = function("calls_ext", {i32_}, {i32_});
    const semantic::BlockId ext_entry = b_.add_block(b_.region(m.calls_ext), {i32_});
    m.ext_call = call(ext_entry, "ext", {b_.argument(ext_entry, 0)});
    m.ext_return = b_.append(ext_entry, "func.return", OpParts().operands({b_.result(m.ext_call)}));

    return {m, std::move(b_).finish()};
  }

 private:
  OperationId function(const char* name, std::initializer_list<semantic::TypeId> inputs,
                       std::initializer_list<semantic::TypeId> results) {
    OpParts parts =
        OpParts()
            .attribute("sym_name", b_.string_attribute(name))
            .attribute("function_type", b_.type_attribute(b_.function_type(inputs, results)))
            .regions(1);
    return body_ ? b_.append(*body_, "func.func", std::move(parts))
                 : b_.root("func.func", std::move(parts));
  }
  OperationId constant(semantic::BlockId block, std::int64_t value) {
    return b_.append(
        block, "arith.constant",
        OpParts().attribute("value", b_.integer_attribute(value, i32_)).results({i32_}));
  }
  OperationId call(semantic::BlockId block, const char* callee,
                   std::vector<semantic::ValueReference> operands) {
    return b_.append(block, "func.call",
                     OpParts()
                         .operands(std::move(operands))
                         .results({i32_})
                         .attribute("callee", b_.symbol_attribute({callee}))
                         .callee_attribute("callee"));
  }

  DocumentBuilder b_;
  semantic::TypeId i1_ = b_.integer_type(1);
  semantic::TypeId i32_ = b_.integer_type(32);
  OperationId module_{};
  std::optional<semantic::BlockId> body_;
};

inline ControlFlowModule control_flow_module() { return ControlFlowBuilder().build(); }

// The same functions at the top level of a file without a module.
inline ControlFlowModule control_flow_top_level() { return ControlFlowBuilder(false).build(); }

// Limits with the baseline registry.
inline Limits baseline(Limits limits = {}) {
  limits.registry = &dialect::DialectRegistry::baseline();
  return limits;
}

}  // namespace kavrel::query::testing
