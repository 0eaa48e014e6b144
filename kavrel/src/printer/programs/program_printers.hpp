#pragma once
// The custom texts of the seven built-in assembly programs:
//
//   builtin.module @m attributes {a = 1} ␣           (the body follows)
//   func.func private @f(%v0: i32) -> i32 attributes {a = 1} ␣
//   func.call @g(%v0) {a = 1} : (i32) -> i32
//   cf.cond_br %v0, ^bb1, ^bb2 {a = 1}
//   arith.constant 42 {a = 1} : i32
//   func.return {a = 1} %v0, %v1 : i32, f32
//   cf.br ^bb1 {a = 1}
//
// Each writes the text of an operation whose counts, properties, location,
// regions and successors the caller has checked against the program, and
// answers false (declines) where its form could not be read back to the
// same operation: the operation then prints in generic form. Read back
// means: the parser's form of the program reads the text without a
// finding, and lowering it gives the same name, attributes (in their
// order by name), function type, result types, operands and successors.

#include "printer/programs/custom_text.hpp"

namespace kavrel::printer::programs {

[[nodiscard]] bool print_module(CustomText& text);
[[nodiscard]] bool print_function(CustomText& text);
[[nodiscard]] bool print_call(CustomText& text);
[[nodiscard]] bool print_cond_branch(CustomText& text);
[[nodiscard]] bool print_arith_constant(CustomText& text);
[[nodiscard]] bool print_return(CustomText& text);
[[nodiscard]] bool print_branch(CustomText& text);

// Parts of a function's header that source-preserving output writes anew
// on their own: the input types as a declaration writes them, `(i32, f32)`,
// and the results after the arguments, ` -> i32`, ` -> (i32, f32)` or
// nothing. False where the form could not read them back (a function type
// among them, a result type that holds a dictionary).
[[nodiscard]] bool print_signature_inputs(CustomText& text,
                                          const semantic::TypeValue::Function& signature);
[[nodiscard]] bool print_signature_results(CustomText& text,
                                           const semantic::TypeValue::Function& signature);

}  // namespace kavrel::printer::programs
