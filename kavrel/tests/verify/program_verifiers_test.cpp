// The checks of the built-in core operations: every message of each
// program, the inherent attributes read from properties, placeholder types,
// and handles and ranges that do not check out.

#include "semantic/verify/program_verifiers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::AssemblyProgram;
using testing::OpParts;
using testing::VerifyKit;

// Stands for "no message" in the tables below. A verifier answers with an optional message, and
// value_or turns the empty answer into this text, so one expected string covers both passing and
// failing cases. check_cases also compares against it to choose between the success and the error
// branch, so no real message may be spelled "ok".
constexpr std::string_view OK = "ok";
// Spelling of the opaque type that the cases give to a value whose real type is not known. They
// put such a value where a signature or block asks for i32 and expect OK: a placeholder counts as
// matching and not as a type mismatch.
constexpr std::string_view PLACEHOLDER = "!kavrel.unparsed<>";

// One row of a test table. Rows are filled in by position, so the order of the fields matters;
// corrupt comes last and has a default, which lets most rows leave it out. The strings are views
// that own nothing, so rows should be given literals or other text that outlives the table.
struct Case {
  std::string_view name;
  AssemblyProgram program;
  // Adds the operation to check and returns it.
  std::function<OperationId(VerifyKit&)> build;
  // The full message, compared character for character, or OK. Rewording a message in a verifier
  // means changing the rows that expect it.
  std::string_view expected;
  // Breaks the finished document.
  std::function<void(Document&, const OperationId&)> corrupt = {};
};

// Clears the live flag and leaves the record, its lists and its parent link in place. The handle
// still has its old index and generation, so the flag alone must make lookups fail. Each verifier
// then reports whatever it looks up first: "missing module region" for a module, "missing call
// type" for a call, "missing condition" for a cf.cond_br.
void erase(Document& d, const OperationId& id) { d.operation_live[id.index.index()] = 0; }

// Makes an array attribute of empty dictionaries, the shape of arg_attrs and res_attrs. Value and
// spelling are built side by side so that they describe the same array: a count of 2 gives "[{},
// {}]" and a count of 0 gives "[]".
AttributeId array_of(VerifyKit& k, std::size_t count) {
  // The parentheses choose the constructor that takes a count and a value, which makes count
  // copies of the empty dictionary.
  std::vector<AttributeValue> elements(count, AttributeValue(AttributeValue::Dictionary{}));
  std::string spelling = "[";
  for (std::size_t i = 0; i < count; ++i) {
    // The first element goes in without a separator, so no comma is left at either end.
    spelling += i == 0 ? "{}" : ", {}";
  }
  return k.b.attribute(AttributeValue::Array{std::move(elements)}, spelling + "]");
}

// The text serves as both payload and spelling. Callers write the type into it, as in "1.5:f32",
// because no separate type is passed.
AttributeId float_attribute(VerifyKit& k, std::string_view text) {
  return k.b.attribute(AttributeValue::Float{std::string(text)}, text);
}

// Asks the verifier chosen by the case's program and folds its optional answer into one string, so
// the caller can compare passing and failing cases in the same way.
std::string_view run(const Case& c, const OperationId& id, const Document& d) {
  return verify_assembly_program(c.program, d, id).value_or(OK);
}

// Checks each case through two entry points: verify_assembly_program, which gives the bare
// message, and verify_program, which wraps it in an error with the operation's handle. Every case
// gets a kit of its own, so damage done by one corrupt step cannot reach the next. The return type
// has to stay void because the ASSERT below returns from the function.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyKit k;
    // The operation is built before the document is finished, and its handle is kept, since the
    // builder is given up in the next step. The same handle then names the operation in the
    // finished document.
    const OperationId id = c.build(k);
    // Finishing consumes the builder, so k.b must not be used after this line. Damage is done
    // afterwards, on the document itself, which allows states that go past what the builder sets
    // up.
    Document d = std::move(k.b).finish();
    // An omitted corrupt is an empty std::function, which tests as false; calling it would throw
    // std::bad_function_call.
    if (c.corrupt) {
      c.corrupt(d, id);
    }
    EXPECT_EQ(run(c, id, d), c.expected);
    const auto wrapped = verify_program(d, id, c.program);
    if (c.expected == OK) {
      EXPECT_TRUE(wrapped.has_value());
    } else {
      // This is an ASSERT because error() may not be read from a result that holds a value. When
      // it fails, check_cases returns at once and the later rows of the table are not run.
      ASSERT_FALSE(wrapped.has_value());
      // The whole error is compared, so a right message attached to the wrong operation fails too.
      EXPECT_EQ(
          wrapped.error(),
          (SemanticVerificationError{SemanticVerificationError::OperationFailed{id, c.expected}}));
    }
  }
}

// The region count is judged before the block count. A region whose block list carries a foreign
// owner cannot be read as a list of one block and gets the same "exactly one block" message; for
// an erased module the region itself is missing, which has a message of its own.
TEST(ModuleVerifierTest, OneRegionWithOneBlock) {
  check_cases({
      {"the kit's module", AssemblyProgram::Module, [](VerifyKit& k) { return k.module; }, OK},
      {"no region", AssemblyProgram::Module,
       [](VerifyKit& k) { return k.b.append(k.top, "builtin.module"); },
       "builtin.module expects exactly one region"},
      {"two regions", AssemblyProgram::Module,
       [](VerifyKit& k) {
         // Both regions receive a block, so the number of regions is the one thing wrong with this
         // module.
         const OperationId m = k.b.append(k.top, "builtin.module", OpParts().regions(2));
         k.b.add_block(k.b.region(m, 0));
         k.b.add_block(k.b.region(m, 1));
         return m;
       },
       "builtin.module expects exactly one region"},
      {"two blocks", AssemblyProgram::Module,
       [](VerifyKit& k) {
         // The region count is right here, which lets the check get as far as the blocks.
         const OperationId m = k.b.append(k.top, "builtin.module", OpParts().regions(1));
         k.b.add_block(k.b.region(m));
         k.b.add_block(k.b.region(m));
         return m;
       },
       "builtin.module expects exactly one block"},
      {"no block", AssemblyProgram::Module,
       [](VerifyKit& k) { return k.b.append(k.top, "builtin.module", OpParts().regions(1)); },
       "builtin.module expects exactly one block"},
      {"block list of another document", AssemblyProgram::Module,
       [](VerifyKit& k) { return k.module; }, "builtin.module expects exactly one block",
       [](Document& d, const OperationId&) { d.regions[0].block_range.owner = U128(7); }},
      {"erased", AssemblyProgram::Module, [](VerifyKit& k) { return k.module; },
       "missing module region", erase},
  });
}

// The table covers the region count, the function_type, the entry block's arguments and the
// optional attributes. Missing or damaged storage has messages that start with "missing", apart
// from those for a readable function that breaks a rule.
TEST(FunctionVerifierTest, SignatureBodyAndAttributes) {
  // Builds a function without a region, of type (i32) -> f32, plus one extra attribute. With one
  // input and one result, arg_attrs and res_attrs each need exactly one entry, so arrays of 0 or 2
  // are off by one. The returned lambda copies name and value because it runs later, inside
  // check_cases.
  const auto with = [](std::string name, std::function<AttributeId(VerifyKit&)> value) {
    return [name, value](VerifyKit& k) {
      return k.b.append(k.top, "func.func",
                        OpParts()
                            .attribute("sym_name", k.b.string_attribute("f"))
                            .attribute("function_type", k.signature({k.i32}, {k.f32}))
                            .attribute(name, value(k)));
    };
  };
  check_cases({
      {"declaration", AssemblyProgram::Function,
       [](VerifyKit& k) { return k.function("f", {k.i32}, {k.i32}); }, OK},
      {"body", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // Passing the address of a block id asks the kit for a body. The id is not used
         // afterwards; the case needs just an entry block whose arguments agree with the two
         // inputs.
         BlockId entry;
         return k.function("f", {k.i32, k.f32}, {}, &entry);
       },
       OK},
      {"function_type as a property", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // Both inherent attributes are given as properties and none as plain attributes, so the
         // verifier has to look in both places to find function_type.
         return k.b.append(k.top, "func.func",
                           OpParts()
                               .property("sym_name", k.b.string_attribute("f"))
                               .property("function_type", k.signature({}, {})));
       },
       OK},
      {"two regions", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The signature is valid and both regions are empty, so the count of regions alone
         // decides the answer.
         return k.b.append(k.top, "func.func",
                           OpParts().attribute("function_type", k.signature({}, {})).regions(2));
       },
       "func.func expects a declaration or one body region"},
      {"no function_type", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The symbol name is there and function_type is not. The next case has the attribute but
         // puts i32 in it, and the same message is expected: absent and not a function type are
         // treated alike.
         return k.b.append(k.top, "func.func",
                           OpParts().attribute("sym_name", k.b.string_attribute("f")));
       },
       "func.func requires a function type attribute"},
      {"function_type holding i32", AssemblyProgram::Function,
       [](VerifyKit& k) {
         return k.b.append(k.top, "func.func",
                           OpParts().attribute("function_type", k.b.type_attribute(k.i32)));
       },
       "func.func requires a function type attribute"},
      // MLIR's own declaration: one region without blocks.
      {"declaration as a region without blocks", AssemblyProgram::Function,
       [](VerifyKit& k) {
         return k.b.append(k.top, "func.func",
                           OpParts().attribute("function_type", k.signature({}, {})).regions(1));
       },
       OK},
      {"declaration as a region without blocks, arg_attrs an entry short",
       AssemblyProgram::Function,
       [](VerifyKit& k) {
         // A region without blocks makes this a declaration, yet the attribute arrays are still
         // measured against the signature: one input against an array of no entries.
         return k.b.append(k.top, "func.func",
                           OpParts()
                               .attribute("function_type", k.signature({k.i32}, {}))
                               .attribute("arg_attrs", array_of(k, 0))
                               .regions(1));
       },
       "function positional attribute arity does not match signature"},
      {"entry arguments of another count", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The signature has two inputs and the entry block one argument. The counts are compared
         // apart from the types, which have a message of their own in the next case.
         const OperationId f = k.b.append(
             k.top, "func.func",
             OpParts().attribute("function_type", k.signature({k.i32, k.i32}, {})).regions(1));
         k.b.add_block(k.b.region(f), {k.i32});
         return f;
       },
       "func.func entry arguments do not match its signature"},
      {"entry argument of another type", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The counts agree, two and two, so the comparison of types is reached. The first pair
         // matches and the second is f32 against i32, so a check that stopped after the first
         // argument would miss it.
         const OperationId f = k.b.append(
             k.top, "func.func",
             OpParts().attribute("function_type", k.signature({k.i32, k.i32}, {})).regions(1));
         k.b.add_block(k.b.region(f), {k.i32, k.f32});
         return f;
       },
       "func.func entry argument types do not match its signature"},
      {"entry argument of the placeholder type", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The signature says i32 and the block argument has the placeholder type. This must pass,
         // because an unknown type is no proof of a mismatch.
         const OperationId f =
             k.b.append(k.top, "func.func",
                        OpParts().attribute("function_type", k.signature({k.i32}, {})).regions(1));
         k.b.add_block(k.b.region(f), {k.b.opaque_type(PLACEHOLDER)});
         return f;
       },
       OK},
      {"arg_attrs of one entry per input", AssemblyProgram::Function,
       with("arg_attrs", [](VerifyKit& k) { return array_of(k, 1); }), OK},
      {"arg_attrs an entry short", AssemblyProgram::Function,
       with("arg_attrs", [](VerifyKit& k) { return array_of(k, 0); }),
       "function positional attribute arity does not match signature"},
      {"arg_attrs not an array", AssemblyProgram::Function,
       with("arg_attrs", [](VerifyKit& k) { return k.b.string_attribute("x"); }),
       "function positional attributes must be an array"},
      {"res_attrs an entry too many", AssemblyProgram::Function,
       with("res_attrs", [](VerifyKit& k) { return array_of(k, 2); }),
       "function positional attribute arity does not match signature"},
      {"no_inline as unit", AssemblyProgram::Function,
       with("no_inline", [](VerifyKit& k) { return k.b.unit_attribute(); }), OK},
      {"no_inline as true", AssemblyProgram::Function,
       with("no_inline", [](VerifyKit& k) { return k.b.bool_attribute(true); }),
       "func.func no_inline must be the supported unit form"},
      {"erased", AssemblyProgram::Function, [](VerifyKit& k) { return k.function("f", {}, {}); },
       "missing function regions", erase},
      {"body whose block list is another document's", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // A body is requested so that there is a region with a block list to damage. The function
         // is the last thing built, which makes its region the one at regions.back().
         BlockId entry;
         return k.function("f", {}, {}, &entry);
       },
       "missing function blocks",
       [](Document& d, const OperationId&) { d.regions.back().block_range.owner = U128(7); }},
      {"entry block whose arguments lie outside the pool", AssemblyProgram::Function,
       [](VerifyKit& k) {
         // The entry block is the last block made, so blocks.back() finds it. The argument list is
         // then moved to start at 1u << 30, which is 1073741824 and far past the few arguments
         // this document holds.
         BlockId entry;
         return k.function("f", {k.i32}, {}, &entry);
       },
       "missing entry arguments",
       [](Document& d, const OperationId&) { d.blocks.back().arguments.start = 1u << 30; }},
  });
}

// builtin.module { func.func @g(i32) -> i32; builtin.module @m { func.func @k(i32) -> i32 }
//                  func.func @h (no function_type); func.func @f(i32, i64) { <call> } }
OperationId with_callees(VerifyKit& k,
                         const std::function<OperationId(VerifyKit&, BlockId)>& call) {
  // The callee that most cases use. Its type, (i32) -> i32, is what call_of and call_with build
  // their operand and result to fit.
  k.function("g", {k.i32}, {k.i32});
  const OperationId m =
      k.b.append(k.top, "builtin.module",
                 OpParts().attribute("sym_name", k.b.string_attribute("m")).regions(1));
  const BlockId inner = k.b.add_block(k.b.region(m));
  // Declared in the inner module's block and not beside @g, with nullptr so that it gets no body.
  // The path @m::@k therefore names a function that does exist, and the case using it fails for
  // the form of the reference.
  k.function("k", {k.i32}, {k.i32}, nullptr, inner);
  // Has a name but no function_type, so a call can find the symbol and then fail on its signature.
  k.b.append(k.top, "func.func", OpParts().attribute("sym_name", k.b.string_attribute("h")));
  BlockId entry;
  // The caller needs a body to hold the call. Its entry arguments are fixed points for the cases:
  // argument 0 is i32 and fits @g, argument 1 is i64 and does not.
  k.function("f", {k.i32, k.i64}, {}, &entry);
  return call(k, entry);
}

// `func.call <callee>(%arg0) : (i32) -> i32`, the callee written as `callee`.
std::function<OperationId(VerifyKit&)> call_of(std::vector<std::string> callee,
                                               bool as_property = false) {
  // callee and as_property are copied because the returned function runs after call_of has ended.
  // The inner lambda may capture by reference, since with_callees calls it before returning.
  return [callee, as_property](VerifyKit& k) {
    return with_callees(k, [&](VerifyKit& kit, BlockId entry) {
      OpParts parts;
      parts.operands({kit.b.argument(entry, 0)}).results({kit.i32});
      const AttributeId symbol = kit.b.symbol_attribute(callee);
      // A conditional expression used as a statement: just one of the two calls runs, so the
      // callee is stored either as a property or as an attribute and not as both.
      as_property ? parts.property("callee", symbol) : parts.attribute("callee", symbol);
      return kit.b.append(entry, "func.call", parts);
    });
  };
}

// A call of @g whose parts `adjust` changes.
std::function<OperationId(VerifyKit&)> call_with(
    const std::function<void(VerifyKit&, BlockId, OpParts&)>& adjust) {
  // adjust is copied into the closure. The parameter is a reference, often to a temporary built in
  // the table, and that would be gone by the time the case is run.
  return [adjust](VerifyKit& k) {
    return with_callees(k, [&](VerifyKit& kit, BlockId entry) {
      OpParts parts;
      parts.operands({kit.b.argument(entry, 0)})
          .results({kit.i32})
          .attribute("callee", kit.b.symbol_attribute({"g"}));
      // Runs after the valid call is set up, so a case states just what differs. Setting the
      // operands again replaces the earlier list: the placeholder case does so and still has to
      // match a type with one input.
      adjust(kit, entry, parts);
      return kit.b.append(entry, "func.call", parts);
    });
  };
}

// Returned by a function so that both call tests run the same rows. The rows also fix an order of
// checks: a nested path is refused for its form whether or not it leads anywhere, so @m::@k and
// @m::@nothing get the same message. A name that resolves to a module is answered like an unknown
// name.
std::vector<Case> call_cases() {
  return {
      {"call of @g", AssemblyProgram::Call, call_of({"g"}), OK},
      {"callee as a property", AssemblyProgram::Call, call_of({"g"}, true), OK},
      {"nested path @m::@k, which MLIR's flat callee cannot hold", AssemblyProgram::Call,
       call_of({"m", "k"}), "func.call callee must be a flat symbol reference"},
      {"nested path to nowhere", AssemblyProgram::Call, call_of({"m", "nothing"}),
       "func.call callee must be a flat symbol reference"},
      {"unknown callee", AssemblyProgram::Call, call_of({"missing"}),
       "func.call callee does not resolve in an enclosing symbol table"},
      {"callee naming a module", AssemblyProgram::Call, call_of({"m"}),
       "func.call callee does not resolve in an enclosing symbol table"},
      {"callee without function_type", AssemblyProgram::Call, call_of({"h"}),
       "resolved func.func has no valid function signature"},
      {"no callee", AssemblyProgram::Call,
       [](VerifyKit& k) {
         // Operand and result are as @g wants them, so the absent callee is the one thing wrong.
         return with_callees(k, [](VerifyKit& kit, BlockId entry) {
           return kit.b.append(entry, "func.call",
                               OpParts().operands({kit.b.argument(entry, 0)}).results({kit.i32}));
         });
       },
       "func.call requires a callee"},
      {"own type not a function", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId, OpParts& p) { p.function_type(k.i32); }),
       "func.call requires a functional type"},
      {"own type of another arity", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId, OpParts& p) {
         // The type claims two inputs while the call has one operand. It is compared with the
         // call's own operands and results before the callee's signature comes into play.
         p.function_type(k.b.function_type({k.i32, k.i32}, {k.i32}));
       }),
       "func.call operand or result count does not match its type"},
      {"operand of another type than its own type says", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId, OpParts& p) {
         // One operand and one result, so the counts pass; the operand is i32 where the type says
         // f32. The next case does the same to the result, so that both sides are covered.
         p.function_type(k.b.function_type({k.f32}, {k.i32}));
       }),
       "func.call operand or result type does not match its type"},
      {"result of another type than its own type says", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId, OpParts& p) {
         p.function_type(k.b.function_type({k.i32}, {k.f32}));
       }),
       "func.call operand or result type does not match its type"},
      {"type other than the callee's", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId entry, OpParts& p) {
         // Operand and result are both i64 and no type is set by hand, so the call agrees with
         // itself. What fails is the comparison with @g: i64 against i32 on both sides.
         p.operands({k.b.argument(entry, 1)}).results({k.i64});
       }),
       "func.call type does not match the resolved function signature"},
      {"placeholder operand", AssemblyProgram::Call,
       call_with([](VerifyKit& k, BlockId entry, OpParts& p) {
         // The producer goes into the same block ahead of the call. The call's type is then
         // written out as (i32) -> i32, which supplies the i32 that the operand cannot, and that
         // type agrees with @g.
         const OperationId unparsed =
             k.b.append(entry, "test.unparsed", OpParts().results({k.b.opaque_type(PLACEHOLDER)}));
         p.operands({k.b.result(unparsed)});
         p.function_type(k.b.function_type({k.i32}, {k.i32}));
       }),
       OK},
      {"erased", AssemblyProgram::Call, call_of({"g"}), "missing call type", erase},
      {"operands outside the pool", AssemblyProgram::Call, call_of({"g"}), "missing call operands",
       [](Document& d, const OperationId& id) {
         // The handle stays live and just the operand range is moved out of the pool. The answer
         // must name the missing operands and not report a count mismatch.
         d.operations[id.index.index()].operands.start = 1u << 30;
       }},
      {"results outside the pool", AssemblyProgram::Call, call_of({"g"}), "missing call results",
       [](Document& d, const OperationId& id) {
         d.operations[id.index.index()].results.start = 1u << 30;
       }},
  };
}

// In this test the verifier is given the document and no symbol index.
TEST(CallVerifierTest, TypesAndCalleeThroughTheDocument) { check_cases(call_cases()); }

// The same answers from a symbol index that the caller holds.
TEST(CallVerifierTest, TypesAndCalleeThroughAHeldIndex) {
  // Calls verify_func_call directly with prepared targets in place of check_cases. The expected
  // strings are shared, so a difference between the two ways of resolving a callee shows up as a
  // failure here.
  for (const Case& c : call_cases()) {
    SCOPED_TRACE(c.name);
    VerifyKit k;
    const OperationId id = c.build(k);
    Document d = std::move(k.b).finish();
    if (c.corrupt) {
      c.corrupt(d, id);
    }
    // The order matters. The lock is taken first because ensure_symbol_index asks for it as an
    // argument, and the index has to exist before the line below dereferences caches().symbols.
    // This also comes after corrupt, so the index is built from the damaged document. held and
    // read stay in scope until the verifier has answered.
    const auto held = d.analysis.lock_registry_queries();
    d.ensure_symbol_index(dialect::DialectRegistry::baseline(), held);
    const auto read = d.analysis.borrow();
    const CallTargets targets(*read.caches().symbols);
    EXPECT_EQ(verify_func_call(d, id, targets).value_or(OK), c.expected);
  }
}

TEST(BranchVerifierTest, SuccessorArgumentsAgainstTheirBlocks) {
  // test.region { ^entry: %v = test.def : i32; %c = test.cond : i1; <branch>
  //               ^next(i32):  ^other: }
  const auto branch =
      [](std::function<void(VerifyKit&, OpParts&, ValueReference, ValueReference, BlockId, BlockId)>
             parts,
         std::string_view name = "cf.br") {
        // Wraps a callback that fills in the branch's operands and successors. The callback gets
        // an i32 value, an i1 value, the block ^next that takes one i32 and the block ^other that
        // takes nothing, which is enough to make both matching and mismatching branches. The
        // callback is copied, as the builder runs later; name is a view and needs a literal behind
        // it.
        return [parts, name](VerifyKit& k) {
          const OperationId holder = k.b.append(k.top, "test.region", OpParts().regions(1));
          const BlockId entry = k.b.add_block(k.b.region(holder));
          const BlockId next = k.b.add_block(k.b.region(holder), {k.i32});
          const BlockId other = k.b.add_block(k.b.region(holder));
          const OperationId v = k.b.append(entry, "test.def", OpParts().results({k.i32}));
          const OperationId c = k.b.append(entry, "test.cond", OpParts().results({k.i1}));
          OpParts p;
          parts(k, p, k.b.result(v), k.b.result(c), next, other);
          // The branch goes in last, after the two values it may use, and its handle is the one
          // under test.
          return k.b.append(entry, name, p);
        };
      };
  using V = ValueReference;
  // cf.br has separate messages for a wrong argument count and a wrong argument type, while
  // cf.cond_br uses one message for both. A missing condition is reported like one of the wrong
  // type. In the cond_br case with a missing argument ^other comes first and is correct, so the
  // check must go on to the second successor. An i1 condition still passes after its spelling in
  // the document is replaced by "!bool".
  check_cases({
      {"br with its argument", AssemblyProgram::Successor,
       branch(
           [](VerifyKit&, OpParts& p, V v, V, BlockId next, BlockId) { p.successor(next, {v}); }),
       OK},
      {"br with two successors", AssemblyProgram::Successor,
       branch([](VerifyKit&, OpParts& p, V v, V, BlockId next, BlockId other) {
         // Both successors get the arguments their blocks want, so two targets where cf.br allows
         // one is the sole error.
         p.successor(next, {v}).successor(other);
       }),
       "cf.br expects one successor"},
      {"br without a successor", AssemblyProgram::Successor,
       branch([](VerifyKit&, OpParts&, V, V, BlockId, BlockId) {}), "cf.br expects one successor"},
      {"br with an argument too few", AssemblyProgram::Successor,
       branch([](VerifyKit&, OpParts& p, V, V, BlockId next, BlockId) { p.successor(next); }),
       "cf.br argument count does not match target block"},
      {"br with an argument of another type", AssemblyProgram::Successor,
       branch(
           [](VerifyKit&, OpParts& p, V, V c, BlockId next, BlockId) { p.successor(next, {c}); }),
       "cf.br argument type does not match target block"},
      {"br with a placeholder argument", AssemblyProgram::Successor,
       branch([](VerifyKit& k, OpParts& p, V, V, BlockId next, BlockId) {
         // The value is defined in ^next although the branch stands in ^entry. OK is still
         // expected, so this check looks at the types of the arguments and not at where they are
         // defined.
         const OperationId unparsed =
             k.b.append(next, "test.unparsed", OpParts().results({k.b.opaque_type(PLACEHOLDER)}));
         p.successor(next, {k.b.result(unparsed)});
       }),
       OK},
      {"br to an unresolved label", AssemblyProgram::Successor,
       branch([](VerifyKit& k, OpParts& p, V, V, BlockId, BlockId) {
         // The successor holds a diagnostic in place of a block, so there are no block arguments
         // to compare with and the answer is that the target's are missing.
         p.unresolved_successor(k.b.diagnostic("unknown block"));
       }),
       "missing target arguments"},
      {"br whose arguments are another document's", AssemblyProgram::Successor,
       branch(
           [](VerifyKit&, OpParts& p, V v, V, BlockId next, BlockId) { p.successor(next, {v}); }),
       "missing successor arguments",
       [](Document& d, const OperationId& id) {
         // The successors are replaced by a changed copy: the list is copied into a vector, the
         // first argument range gets a foreign owner, the vector is pushed as a new list and the
         // record is pointed at it. Working on a copy means that the old pool entries are not
         // being read while the pool is added to.
         Operation& record = d.operations[id.index.index()];
         const auto listed = *d.successor_pool.list(record.successors);
         std::vector<Successor> changed(listed.begin(), listed.end());
         changed[0].arguments.owner = U128(7);
         record.successors = *d.successor_pool.push(changed);
       }},
      {"br erased", AssemblyProgram::Successor,
       branch(
           [](VerifyKit&, OpParts& p, V v, V, BlockId next, BlockId) { p.successor(next, {v}); }),
       "missing successors", erase},
      {"cond_br on i1", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(next, {v}).successor(other); },
              "cf.cond_br"),
       OK},
      {"cond_br on i1 spelled through an alias", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(next, {v}).successor(other); },
              "cf.cond_br"),
       OK, [](Document& d, const OperationId&) { d.type_spellings[0] = "!bool"; }},
      {"cond_br on i32", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V, BlockId next,
                 BlockId other) { p.operands({v}).successor(next, {v}).successor(other); },
              "cf.cond_br"),
       "cf.cond_br condition must have type i1"},
      {"cond_br without a condition", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V, BlockId next,
                 BlockId other) { p.successor(next, {v}).successor(other); },
              "cf.cond_br"),
       "cf.cond_br condition must have type i1"},
      {"cond_br with one successor", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V c, BlockId next,
                 BlockId) { p.operands({c}).successor(next, {v}); },
              "cf.cond_br"),
       "cf.cond_br expects exactly two successors"},
      {"cond_br with a missing argument", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(other).successor(next); },
              "cf.cond_br"),
       "cf.cond_br arguments do not match target block"},
      {"cond_br with an argument of another type", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(next, {c}).successor(other); },
              "cf.cond_br"),
       "cf.cond_br arguments do not match target block"},
      {"cond_br to an unresolved label", AssemblyProgram::ConditionalBranch,
       branch(
           [](VerifyKit& k, OpParts& p, V, V c, BlockId, BlockId other) {
             // The first successor is valid, so the unresolved one is found at the second
             // position.
             p.operands({c}).successor(other).unresolved_successor(k.b.diagnostic("unknown"));
           },
           "cf.cond_br"),
       "missing target arguments"},
      {"cond_br erased", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(next, {v}).successor(other); },
              "cf.cond_br"),
       "missing condition", erase},
      {"cond_br whose successors lie outside the pool", AssemblyProgram::ConditionalBranch,
       branch([](VerifyKit&, OpParts& p, V v, V c, BlockId next,
                 BlockId other) { p.operands({c}).successor(next, {v}).successor(other); },
              "cf.cond_br"),
       "missing successors",
       [](Document& d, const OperationId& id) {
         // The operand list is left intact and the condition can be read, which takes the check on
         // to the successors. An erased cf.cond_br fails earlier, with "missing condition".
         d.operations[id.index.index()].successors.start = 1u << 30;
       }},
  });
}

// The weights are judged by their text. Two non-negative numbers that fit i32 are accepted,
// written as a dense vector<2xi32> or as array<i32: ...>.
TEST(BranchVerifierTest, BranchWeights) {
  struct Weights {
    std::string_view spelling;
    std::string_view expected;
  };
  // The general message for wrong weights. Two narrower ones exist beside it: one for a dense list
  // whose bracket is not closed properly, and one for forms such as array<i64: ...> or the splat
  // dense<1>.
  constexpr std::string_view WEIGHTS =
      "cf.cond_br branch_weights must contain two non-negative i32 weights";
  // The rows mark the edges of the accepted text. Spaces inside the list and at the end are
  // allowed, extra ones around the colon are not. -0 counts as zero and 2147483647 is the largest
  // weight; 2147483648 is one too many. The number with 23 digits does not fit 64 bits either, so
  // it must be refused and not wrapped around. An unclosed array gets the general message, unlike
  // an unclosed dense list.
  const Weights cases[] = {
      {"dense<[1, 2]> : vector<2xi32>", OK},
      {"dense<[ +3 ,4 ]>   :   vector<2xi32>  ", WEIGHTS},
      {"dense<[ +3 ,4 ]> : vector<2xi32>  ", OK},
      {"dense<[-0, 2147483647]> : vector<2xi32>", OK},
      {"dense<[-1, 2]> : vector<2xi32>", WEIGHTS},
      {"dense<[2147483648, 0]> : vector<2xi32>", WEIGHTS},
      {"dense<[99999999999999999999999, 0]> : vector<2xi32>", WEIGHTS},
      {"dense<[1, 2, 3]> : vector<3xi32>", WEIGHTS},
      {"dense<[1, 2, 3]> : vector<2xi32>", WEIGHTS},
      {"dense<[1]> : vector<2xi32>", WEIGHTS},
      {"dense<[1,]> : vector<2xi32>", WEIGHTS},
      {"dense<[]> : vector<2xi32>", WEIGHTS},
      {"dense<[1 2, 3]> : vector<2xi32>", WEIGHTS},
      {"dense<[1, 0x2]> : vector<2xi32>", WEIGHTS},
      {"dense<[1, 2]> : vector<2xi64>", WEIGHTS},
      {"dense<[1, 2]> : tensor<2xi32>", WEIGHTS},
      {"dense<[1, 2] : vector<2xi32>", "cf.cond_br branch_weights has malformed dense payload"},
      {"array<i32: 1, 2>", OK},
      {"array<i32: 90, 10>", OK},
      {"array<i32:-0,2147483647>", OK},
      {"array<i32: 1, -2>", WEIGHTS},
      {"array<i32: 1>", WEIGHTS},
      {"array<i32: 1, 2, 3>", WEIGHTS},
      {"array<i32: 1, 2", WEIGHTS},
      {"array<i32: 1, 2> x", WEIGHTS},
      {"array<i64: 1, 2>", "cf.cond_br branch_weights must be a dense i32 vector"},
      {"dense<1> : vector<2xi32>", "cf.cond_br branch_weights must be a dense i32 vector"},
  };
  // Each spelling is tried as an attribute and as a property, and both must give the same answer.
  for (const bool as_property : {false, true}) {
    for (const Weights& w : cases) {
      SCOPED_TRACE(std::string(w.spelling) + (as_property ? " (property)" : ""));
      VerifyKit k;
      BlockId entry;
      // The function takes an i1 so that its entry argument can be the condition.
      const OperationId f = k.function("f", {k.i1}, {}, &entry);
      const BlockId next = k.b.add_block(k.b.region(f));
      // The kind is Dense for every row, including those spelled array<...>, so the two forms can
      // be told apart here by their text alone.
      const AttributeId weights = k.b.attribute(
          AttributeValue::ElementsLiteral{ElementsKind::Dense, SharedBytes(w.spelling)},
          w.spelling);
      OpParts p;
      // Both successors go to the same block, which takes no arguments. Condition and targets are
      // then correct, and the weights are left as the one possible cause of a message.
      p.operands({k.b.argument(entry)}).successor(next).successor(next);
      as_property ? p.property("branch_weights", weights) : p.attribute("branch_weights", weights);
      const OperationId id = k.b.append(entry, "cf.cond_br", p);
      const Document d = std::move(k.b).finish();
      // The verifier is called directly, so this test covers its message and not the wrapping that
      // check_cases looks at.
      EXPECT_EQ(verify_cf_cond_br(d, id).value_or(OK), w.expected);
    }
  }
}

TEST(ReturnVerifierTest, PlaceAndOperands) {
  // func.func @r(i32) -> <results> { ^entry(%a: i32): %x = test.f32 : f32; <return> }
  const auto returning =
      [](std::vector<TypeId (*)(VerifyKit&)> results,
         std::function<void(VerifyKit&, OpParts&, ValueReference, ValueReference)> parts) {
        // The result types arrive as functions because a TypeId has to come from the kit, and the
        // kit does not exist until the case runs. They are turned into ids here, before the
        // function's signature is made.
        return [results, parts](VerifyKit& k) {
          std::vector<TypeId> types;
          for (const auto make : results) {
            types.push_back(make(k));
          }
          BlockId entry;
          k.function("r", {k.i32}, types, &entry);
          // Gives the cases a second value of another type: the entry argument is i32 and this one
          // is f32. It is added before the return that may use it.
          const OperationId x = k.b.append(entry, "test.f32", OpParts().results({k.f32}));
          OpParts p;
          parts(k, p, k.b.argument(entry), k.b.result(x));
          return k.b.append(entry, "func.return", p);
        };
      };
  // These convert to the plain function pointers that returning takes, which works just as long as
  // they capture nothing.
  const auto i32 = [](VerifyKit& k) { return k.i32; };
  const auto f32 = [](VerifyKit& k) { return k.f32; };
  using V = ValueReference;
  // A return is checked for its place, then against its own signature, then against the results of
  // the function around it. The cases with an own signature keep the operand right for the
  // function, so the message has to come from that signature.
  check_cases({
      {"return of the result", AssemblyProgram::OptionalOperand,
       returning({i32}, [](VerifyKit&, OpParts& p, V a, V) { p.operands({a}); }), OK},
      {"return without results", AssemblyProgram::OptionalOperand,
       returning({}, [](VerifyKit&, OpParts&, V, V) {}), OK},
      {"return in a module", AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) { return k.b.append(k.top, "func.return"); },
       "func.return must be directly enclosed by func.func"},
      {"return in a region nested in the function", AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) {
         // The function is an ancestor of the return but not its direct parent, since test.region
         // stands between them. That is refused just like a return placed straight in a module.
         BlockId entry;
         k.function("r", {}, {}, &entry);
         const OperationId nested = k.b.append(entry, "test.region", OpParts().regions(1));
         return k.b.append(k.b.add_block(k.b.region(nested)), "func.return");
       },
       "func.return must be directly enclosed by func.func"},
      {"return at the top level", AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) { return k.b.root("func.return"); },
       "func.return must be inside a function"},
      {"own signature with a result", AssemblyProgram::OptionalOperand,
       returning({i32},
                 [](VerifyKit& k, OpParts& p, V a, V) {
                   // The input matches the operand, but a return may not have results, so (i32) ->
                   // (i32) is invalid for it.
                   p.operands({a}).function_type(k.b.function_type({k.i32}, {k.i32}));
                 }),
       "func.return has an invalid operation signature"},
      {"own signature not a function", AssemblyProgram::OptionalOperand,
       returning({i32},
                 [](VerifyKit& k, OpParts& p, V a, V) { p.operands({a}).function_type(k.i32); }),
       "func.return has an invalid operation signature"},
      {"own signature of another input", AssemblyProgram::OptionalOperand,
       returning({i32}, [](VerifyKit& k, OpParts& p, V a,
                           V) { p.operands({a}).function_type(k.b.function_type({k.f32}, {})); }),
       "func.return operands do not match its operation signature"},
      {"an operand too few", AssemblyProgram::OptionalOperand,
       returning({i32, f32}, [](VerifyKit&, OpParts& p, V a, V) { p.operands({a}); }),
       "func.return operand count does not match function results"},
      {"an operand of another type", AssemblyProgram::OptionalOperand,
       returning({i32}, [](VerifyKit&, OpParts& p, V, V x) { p.operands({x}); }),
       "func.return operand type does not match function result"},
      {"a placeholder operand", AssemblyProgram::OptionalOperand,
       returning({i32},
                 [](VerifyKit& k, OpParts& p, V, V) {
                   // The producer is a root operation outside the function. Its place has no
                   // bearing on this check; the placeholder type is accepted against the i32
                   // result.
                   const OperationId unparsed =
                       k.b.root("test.unparsed", OpParts().results({k.b.opaque_type(PLACEHOLDER)}));
                   p.operands({k.b.result(unparsed)});
                 }),
       OK},
      {"function without a signature", AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) {
         // No function_type attribute is present and the stored type is i32, so neither source
         // gives a signature to compare the return with.
         const OperationId f =
             k.b.append(k.top, "func.func", OpParts().function_type(k.i32).regions(1));
         return k.b.append(k.b.add_block(k.b.region(f)), "func.return");
       },
       "func.func has no function signature"},
      {"function whose function_type is a string: the stored type stands in",
       AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) {
         // The attribute is present but holds a string, so the verifier goes on to the type stored
         // on the operation. A return without operands agrees with it.
         const OperationId f =
             k.b.append(k.top, "func.func",
                        OpParts().attribute("function_type", k.b.string_attribute("x")).regions(1));
         return k.b.append(k.b.add_block(k.b.region(f)), "func.return");
       },
       OK},
      {"function with function_type as a property", AssemblyProgram::OptionalOperand,
       [](VerifyKit& k) {
         // The signature () -> i32 is held by the property alone. In the case above a return
         // without operands fits the stored type, so a verifier that missed the property here
         // would find one operand too many.
         const OperationId f =
             k.b.append(k.top, "func.func",
                        OpParts().property("function_type", k.signature({}, {k.i32})).regions(1));
         const BlockId entry = k.b.add_block(k.b.region(f));
         const OperationId v = k.b.append(entry, "test.def", OpParts().results({k.i32}));
         return k.b.append(entry, "func.return", OpParts().operands({k.b.result(v)}));
       },
       OK},
      {"erased", AssemblyProgram::OptionalOperand, returning({}, [](VerifyKit&, OpParts&, V, V) {}),
       "func.return must be inside a function", erase},
      {"parent block out of range", AssemblyProgram::OptionalOperand,
       returning({}, [](VerifyKit&, OpParts&, V, V) {}), "missing parent block",
       [](Document& d, const OperationId& id) {
         // The return was built inside a block, so parent is set and may be dereferenced. Just the
         // index is changed, to a block that does not exist.
         d.operations[id.index.index()].parent->index = BlockIndex(1u << 30);
       }},
      {"parent region out of range", AssemblyProgram::OptionalOperand,
       returning({}, [](VerifyKit&, OpParts&, V, V) {}), "missing parent region",
       [](Document& d, const OperationId& id) {
         // Goes from the return to its block and damages that block's link to its region. The
         // block itself is still found, so the lookup fails one step later than in the case
         // before.
         d.blocks[d.operations[id.index.index()].parent->index.index()].parent.index =
             RegionIndex(1u << 30);
       }},
      {"operands outside the pool", AssemblyProgram::OptionalOperand,
       returning({}, [](VerifyKit&, OpParts&, V, V) {}), "missing return operands",
       [](Document& d, const OperationId& id) {
         // Place and function are in order, so the operand list is the first thing that cannot be
         // read.
         d.operations[id.index.index()].operands.start = 1u << 30;
       }},
      {"own signature stale", AssemblyProgram::OptionalOperand,
       returning({}, [](VerifyKit&, OpParts&, V, V) {}), "func.return has no operation signature",
       [](Document& d, const OperationId& id) {
         // The index still points at a real entry, but the generation no longer agrees, so the
         // handle counts as naming nothing. That is reported as no signature, while a type that
         // exists and does not fit is reported as an invalid one.
         d.operations[id.index.index()].function_type.generation += 1;
       }},
  });
}

TEST(ConstantVerifierTest, ValueAgainstResult) {
  // Puts an arith.constant straight into the kit's module. The callback fills in value, results
  // and operands, so a row shows just what it tests.
  const auto constant = [](std::function<void(VerifyKit&, OpParts&)> parts) {
    return [parts](VerifyKit& k) {
      OpParts p;
      parts(k, p);
      return k.b.append(k.top, "arith.constant", p);
    };
  };
  // The kind of value decides which results are allowed. Booleans go with the integers: true fits
  // i1, and true with an f32 result gets the integer message. Elements are compared by their type,
  // so tensor<2xi32> does not fit a plain i32.
  check_cases({
      {"integer of i32", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.integer_attribute(42, k.i32)).results({k.i32});
       }),
       OK},
      {"integer of index", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         // index is accepted as a result for integer values alongside types such as i32.
         p.attribute("value", k.b.integer_attribute(1, k.index)).results({k.index});
       }),
       OK},
      {"float of f32", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", float_attribute(k, "1.5:f32")).results({k.f32});
       }),
       OK},
      {"true of i1", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.bool_attribute(true)).results({k.i1});
       }),
       OK},
      {"true of f32", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.bool_attribute(true)).results({k.f32});
       }),
       "arith.constant integer value requires an integer or index result"},
      {"hexadecimal integer of i32", AssemblyProgram::TypedAttribute,
       constant([](VerifyKit& k, OpParts& p) {
         // A hexadecimal number is stored as text, "0xFF:i32", and not as a parsed integer, but
         // must still be taken as an integer value. The second string is its spelling, which may
         // be spaced differently.
         p.attribute("value", k.b.attribute(AttributeValue::WideNumber{SharedBytes("0xFF:i32")},
                                            "0xFF : i32"))
             .results({k.i32});
       }),
       OK},
      {"dense elements of a tensor with a scalar result", AssemblyProgram::TypedAttribute,
       constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.attribute(
                                  AttributeValue::ElementsLiteral{
                                      ElementsKind::Dense, SharedBytes("dense<1> : tensor<2xi32>")},
                                  "dense<1> : tensor<2xi32>"))
             .results({k.i32});
       }),
       "arith.constant elements value type does not match its result type"},
      {"value as a property", AssemblyProgram::TypedAttribute,
       constant([](VerifyKit& k, OpParts& p) {
         p.property("value", k.b.integer_attribute(42, k.i32)).results({k.i32});
       }),
       OK},
      {"float of i32", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         // The value is a proper f32 and the result is i32, so the mismatch lies between the two.
         // The next case turns it round, with an integer value and an f32 result.
         p.attribute("value", float_attribute(k, "1.5:f32")).results({k.i32});
       }),
       "arith.constant floating-point value requires a floating-point result"},
      {"integer of f32", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.integer_attribute(1, k.i32)).results({k.f32});
       }),
       "arith.constant integer value requires an integer or index result"},
      {"string value", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         p.attribute("value", k.b.string_attribute("x")).results({k.i32});
       }),
       "arith.constant value must be an integer or floating-point attribute"},
      {"no value", AssemblyProgram::TypedAttribute,
       constant([](VerifyKit& k, OpParts& p) { p.results({k.i32}); }),
       "arith.constant requires `value`"},
      {"two results", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         // Value and types fit, so the second result is the one error. The case with an operand
         // expects the same message, as both counts are covered by one rule.
         p.attribute("value", k.b.integer_attribute(1, k.i32)).results({k.i32, k.i32});
       }),
       "arith.constant expects zero operands and one result"},
      {"an operand", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         const OperationId v = k.b.append(k.top, "test.def", OpParts().results({k.i32}));
         p.attribute("value", k.b.integer_attribute(1, k.i32))
             .results({k.i32})
             .operands({k.b.result(v)});
       }),
       "arith.constant expects zero operands and one result"},
      {"result type stale", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         // Raising the generation makes a handle that no longer matches its entry. The function
         // type is written out with the valid k.i32, so the stale handle appears in the result and
         // nowhere else.
         TypeId stale = k.i32;
         stale.generation += 1;
         p.attribute("value", k.b.integer_attribute(1, k.i32))
             .results({stale})
             .function_type(k.b.function_type({}, {k.i32}));
       }),
       "arith.constant has an invalid result type"},
      {"erased", AssemblyProgram::TypedAttribute, constant([](VerifyKit& k, OpParts& p) {
         // The constant is valid until it is erased, so the message comes from the failed lookup
         // of its results and not from a rule about values.
         p.attribute("value", k.b.integer_attribute(1, k.i32)).results({k.i32});
       }),
       "missing result list", erase},
  });
}

}  // namespace
}  // namespace kavrel::semantic
