// The rules of registered regions: terminators end function blocks and
// stand nowhere else; a registered symbol table's direct children define
// each decoded name once.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "semantic/verify/semantic_verification.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::DocumentBuilder;
using testing::failed;
using testing::OpParts;
using testing::verified;
using testing::VerifyKit;

// Builds small documents operation by operation, runs verified() on each under one or more
// registries, and compares the resulting text with "ok" or with what failed() makes of an
// operation and a message. Handles are taken while building and stay usable after finish(), so a
// test can name the exact operation a finding must point at. The empty registry describes no
// operation, so wherever it is tried here the expected answer is "ok", whatever the other
// registries report.
constexpr std::string_view OK = "ok";
constexpr std::string_view MISPLACED = "terminator must be the final operation in its block";
constexpr std::string_view MISSING = "function block must end with a registered terminator";
constexpr std::string_view DUPLICATE = "duplicate symbol in registered symbol table";
constexpr std::string_view NAMELESS = "registered symbol definition has no symbol name";

// Pairs a registry, which is pointed to and not owned, with the text expected under it. The
// conversion from string_view to std::string is explicit in C++, hence std::string(OK) at the call
// sites.
struct Expectation {
  const DialectRegistry* registry;
  std::string expected;
};

// Verifies one document under each listed registry in turn. EXPECT_EQ lets the remaining
// registries run after a mismatch, and the trace tells which of them failed.
void expect_all(const Document& d, std::initializer_list<Expectation> expectations) {
  for (const Expectation& e : expectations) {
    SCOPED_TRACE(e.registry == &DialectRegistry::baseline() ? "baseline"
                 : e.registry == &DialectRegistry::core()   ? "core"
                                                            : "empty");
    EXPECT_EQ(verified(d, *e.registry), e.expected);
  }
}

// expect_all compares these pointers with the accessors' addresses, so it relies on each accessor
// returning the same object on every call.
const DialectRegistry* const BASELINE = &DialectRegistry::baseline();
const DialectRegistry* const CORE = &DialectRegistry::core();
const DialectRegistry* const EMPTY = &DialectRegistry::empty();

// The accepted case: an operation without a descriptor may precede the terminator, as long as
// func.return stands last.
TEST(TerminatorRuleTest, FunctionBodyEndingInReturn) {
  VerifyKit k;
  BlockId entry;
  k.function("f", {}, {}, &entry);
  k.b.append(entry, "test.op");
  k.b.append(entry, "func.return");
  const Document d = std::move(k.b).finish();
  expect_all(d, {{BASELINE, std::string(OK)}, {CORE, std::string(OK)}, {EMPTY, std::string(OK)}});
}

// The entry block holds cf.br and then test.op, so the terminator is first of two. The finding
// must name the branch, not the function or the operation after it.
TEST(TerminatorRuleTest, BranchFollowedByAnotherOperation) {
  VerifyKit k;
  BlockId entry;
  const OperationId f = k.function("f", {}, {}, &entry);
  // The successor block has to exist before the branch that names it. It gets its own func.return
  // below, so the misplaced branch is the only thing left to report.
  const BlockId next = k.b.add_block(k.b.region(f));
  const OperationId branch = k.b.append(entry, "cf.br", OpParts().successor(next));
  k.b.append(entry, "test.op");
  k.b.append(next, "func.return");
  const Document d = std::move(k.b).finish();
  // Without cf.br in the registry no operation of the entry block is
  // described, and test.op may be a terminator the registry does not know.
  expect_all(
      d,
      {{BASELINE, failed(branch, MISPLACED)}, {CORE, std::string(OK)}, {EMPTY, std::string(OK)}});
}

// Shows where the finding lands. With no last operation to point at, because the block is empty or
// cannot be resolved, it names the function; with a described last operation that is no
// terminator, it names that operation.
TEST(TerminatorRuleTest, EmptyAndUnterminatedBlocks) {
  {
    SCOPED_TRACE("empty entry block");
    VerifyKit k;
    BlockId entry;
    const OperationId f = k.function("f", {}, {}, &entry);
    const Document d = std::move(k.b).finish();
    expect_all(d, {{BASELINE, failed(f, MISSING)}, {EMPTY, std::string(OK)}});
  }
  {
    SCOPED_TRACE("empty second block");
    VerifyKit k;
    BlockId entry;
    const OperationId f = k.function("f", {}, {}, &entry);
    k.b.append(entry, "func.return");
    // The entry block is properly ended, so this case fails only if the check goes on to later
    // blocks of the region.
    k.b.add_block(k.b.region(f));
    const Document d = std::move(k.b).finish();
    expect_all(d, {{BASELINE, failed(f, MISSING)}, {EMPTY, std::string(OK)}});
  }
  {
    SCOPED_TRACE("block ending in a registered operation that is no terminator");
    VerifyKit k;
    BlockId entry;
    k.function("f", {}, {}, &entry);
    // The constant has its value and its result, so that it is well formed and the missing
    // terminator is what gets reported.
    const OperationId last =
        k.b.append(entry, "arith.constant",
                   OpParts().attribute("value", k.b.integer_attribute(1, k.i32)).results({k.i32}));
    const Document d = std::move(k.b).finish();
    expect_all(d, {{BASELINE, failed(last, MISSING)}, {EMPTY, std::string(OK)}});
  }
  {
    SCOPED_TRACE("blocks ending in operations no descriptor describes");
    VerifyKit k;
    BlockId entry;
    const OperationId f = k.function("f", {}, {}, &entry);
    const BlockId next = k.b.add_block(k.b.region(f));
    // An unknown last operation gets the benefit of the doubt: it may be a terminator the registry
    // does not know, so both blocks pass even under the baseline.
    k.b.append(entry, "test.branch", OpParts().successor(next));
    k.b.append(next, "test.return");
    const Document d = std::move(k.b).finish();
    expect_all(d, {{BASELINE, std::string(OK)}, {CORE, std::string(OK)}, {EMPTY, std::string(OK)}});
  }
  {
    SCOPED_TRACE("a block handle of no block");
    VerifyKit k;
    BlockId entry;
    const OperationId f = k.function("f", {}, {}, &entry);
    k.b.append(entry, "func.return");
    // Not const, since the region is edited after finish(); the case needs a block list holding a
    // handle that resolves to nothing.
    Document d = std::move(k.b).finish();
    Region& body = d.regions[d.operation_regions(f)->front().index.index()];
    // The handle carries this document's own identity, so only its index, 2 to the power 30, is
    // wrong: far beyond the two or so blocks built here.
    const BlockId nowhere{d.identity_value, BlockIndex(1u << 30)};
    // Pushes a new list of two handles to the pool and points the region at it. The entry block
    // still ends in func.return, so the finding comes from the second handle.
    body.block_range = d.owned(*d.block_id_pool.push({entry, nowhere}));
    expect_all(d, {{BASELINE, failed(f, MISSING)}, {EMPTY, std::string(OK)}});
  }
}

// Module bodies need no terminator, but a terminator in them must still end
// its block.
TEST(TerminatorRuleTest, ModuleBodies) {
  // The accepted half: a module body whose function is not followed by any terminator.
  VerifyKit k;
  k.function("f", {}, {});
  const Document plain = std::move(k.b).finish();
  expect_all(plain, {{BASELINE, std::string(OK)}});

  VerifyKit m;
  const OperationId nested =
      m.b.append(m.top, "builtin.module",
                 OpParts().attribute("sym_name", m.b.string_attribute("m")).regions(1));
  const BlockId inner = m.b.add_block(m.b.region(nested));
  // This operation exists only to hold a block that the branch can name as its successor.
  const OperationId target_holder = m.b.append(inner, "test.region", OpParts().regions(1));
  const BlockId target = m.b.add_block(m.b.region(target_holder));
  // The inner block reads test.region, cf.br, test.op. The branch is second of three, so it is
  // misplaced although the block itself needs no terminator.
  const OperationId branch = m.b.append(inner, "cf.br", OpParts().successor(target));
  m.b.append(inner, "test.op");
  const Document d = std::move(m.b).finish();
  expect_all(d, {{BASELINE, failed(branch, MISPLACED)}, {EMPTY, std::string(OK)}});
}

// Runs each pair of names twice, once on test.fn, which accepts any name value, and once on
// func.func, where a name that is no string is reported before duplicates are considered.
TEST(SymbolTableRuleTest, DuplicateNamesInOneTable) {
  // Holds functions that make the names instead of the names themselves, because attributes belong
  // to one document and every run builds a new one.
  struct Case {
    std::string_view name;
    // The two names, made in the kit.
    AttributeId (*first)(VerifyKit&);
    AttributeId (*second)(VerifyKit&);
    bool second_as_property = false;
    // The outcome for test.fn; for func.func it counts only when both names are strings.
    bool duplicate;
  };
  // Names are compared decoded: \66 is the hex escape for f, so it collides with "f", as does @f.
  // The kind still matters: the string "5 : i32" differs from the integer that prints the same
  // way, though two equal integers collide. A nested reference such as @a::@f is not reduced to
  // its last part.
  const Case cases[] = {
      {"\"f\" twice", [](VerifyKit& k) { return k.b.string_attribute("f"); },
       [](VerifyKit& k) { return k.b.string_attribute("f"); }, false, true},
      {"\"f\" and \"g\"", [](VerifyKit& k) { return k.b.string_attribute("f"); },
       [](VerifyKit& k) { return k.b.string_attribute("g"); }, false, false},
      {"\"f\" and @f", [](VerifyKit& k) { return k.b.string_attribute("f"); },
       [](VerifyKit& k) { return k.b.symbol_attribute({"f"}); }, false, true},
      {"\"f\" and \"\\66\"", [](VerifyKit& k) { return k.b.string_attribute("f"); },
       [](VerifyKit& k) { return k.b.attribute(AttributeValue::String{"\"\\66\""}, "\"\\66\""); },
       false, true},
      {"\"f\" and the property \"f\"", [](VerifyKit& k) { return k.b.string_attribute("f"); },
       [](VerifyKit& k) { return k.b.string_attribute("f"); }, true, true},
      {"\"a b\" and @\"a b\"", [](VerifyKit& k) { return k.b.string_attribute("a b"); },
       [](VerifyKit& k) { return k.b.symbol_attribute({"a b"}); }, false, true},
      {"5 and 5", [](VerifyKit& k) { return k.b.integer_attribute(5, k.i32); },
       [](VerifyKit& k) { return k.b.integer_attribute(5, k.i32); }, false, true},
      {"\"5 : i32\" and 5 : i32", [](VerifyKit& k) { return k.b.string_attribute("5 : i32"); },
       [](VerifyKit& k) { return k.b.integer_attribute(5, k.i32); }, false, false},
      {"@a::@f and \"f\"", [](VerifyKit& k) { return k.b.symbol_attribute({"a", "f"}); },
       [](VerifyKit& k) { return k.b.string_attribute("f"); }, false, false},
  };
  // An operation that a shape describes as a function defines a symbol
  // whatever value names it; `func.func` itself must be named by a string.
  static constexpr std::array<dialect::ShapeEntry, 1> SHAPES{
      dialect::ShapeEntry{"test.fn", dialect::OperationShape::FuncLike}};
  const auto shaped = DialectRegistry::baseline().extend_operation_shapes(SHAPES);
  // ASSERT, because the loop below dereferences the result.
  ASSERT_TRUE(shaped.has_value());
  for (const Case& c : cases) {
    for (const std::string_view op : {"test.fn", "func.func"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(op));
      VerifyKit k;
      const AttributeId signature = k.signature({}, {});
      const AttributeId first_name = c.first(k);
      const AttributeId second_name = c.second(k);
      const OperationId earlier = k.b.append(
          k.top, op,
          OpParts().attribute("sym_name", first_name).attribute("function_type", signature));
      OpParts second;
      second.attribute("function_type", signature);
      // Only the second operation ever carries its name as a property, which checks that a
      // property and an attribute feed the same table.
      c.second_as_property ? second.property("sym_name", second_name)
                           : second.attribute("sym_name", second_name);
      const OperationId later = k.b.append(k.top, op, second);
      const Document d = std::move(k.b).finish();
      const auto is_string = [&](const AttributeId& name) {
        return d.attribute_value(name)->kind() == AttributeValue::Kind::String;
      };
      // The later of two equal names is the one reported; the earlier stands as the definition.
      std::string expected = c.duplicate ? failed(later, DUPLICATE) : std::string(OK);
      // The string rule overrides the table's answer and names the first offender. For "f" and @f
      // that is the later operation; for 5 and 5 it is the earlier one; for @a::@f and "f" it is
      // the earlier one even though test.fn passes.
      if (op == "func.func" && !(is_string(first_name) && is_string(second_name))) {
        expected = failed(is_string(first_name) ? later : earlier,
                          "func.func sym_name must be a string attribute");
      }
      expect_all(d,
                 {{op == "func.func" ? BASELINE : &*shaped, expected}, {EMPTY, std::string(OK)}});
    }
  }
}

// Reuses a name across tables. The outer f and the inner f lie in different modules, so they do
// not collide.
TEST(SymbolTableRuleTest, OneTablePerSymbolTableOperation) {
  VerifyKit k;
  k.function("f", {}, {});
  const OperationId nested =
      k.b.append(k.top, "builtin.module",
                 OpParts().attribute("sym_name", k.b.string_attribute("m")).regions(1));
  const BlockId inner = k.b.add_block(k.b.region(nested));
  k.function("f", {}, {}, nullptr, inner);
  // Shares the name f and the block with a function, yet passes: an operation without a descriptor
  // defines no symbol.
  k.b.append(inner, "test.op", OpParts().attribute("sym_name", k.b.string_attribute("f")));
  const Document d = std::move(k.b).finish();
  expect_all(d, {{BASELINE, std::string(OK)}});

  // Two modules side by side, each defining @g.
  VerifyKit two;
  // The modules need different names themselves, since both are symbols of the outer table.
  for (const char* name : {"a", "b"}) {
    const OperationId m =
        two.b.append(two.top, "builtin.module",
                     OpParts().attribute("sym_name", two.b.string_attribute(name)).regions(1));
    two.function("g", {}, {}, nullptr, two.b.add_block(two.b.region(m)));
  }
  expect_all(std::move(two.b).finish(), {{BASELINE, std::string(OK)}});
}

// A module's name is optional: without one it defines no symbol, so
// unnamed modules never collide; a named one still does.
TEST(SymbolTableRuleTest, NestedModulesWithoutName) {
  VerifyKit k;
  for (int i = 0; i < 2; ++i) {
    const OperationId unnamed = k.b.append(k.top, "builtin.module", OpParts().regions(1));
    // Each module gets a block because the baseline wants exactly one; without it that finding
    // would come instead.
    k.b.append(k.b.add_block(k.b.region(unnamed)), "test.op");
  }
  const OperationId named =
      k.b.append(k.top, "builtin.module",
                 OpParts().attribute("sym_name", k.b.string_attribute("m")).regions(1));
  k.b.add_block(k.b.region(named));
  const Document d = std::move(k.b).finish();
  expect_all(d, {{BASELINE, std::string(OK)}, {EMPTY, std::string(OK)}});

  VerifyKit twice;
  // A function and a module share one set of names, so the module m collides with the function m.
  twice.function("m", {}, {});
  const OperationId again =
      twice.b.append(twice.top, "builtin.module",
                     OpParts().attribute("sym_name", twice.b.string_attribute("m")).regions(1));
  twice.b.add_block(twice.b.region(again));
  expect_all(std::move(twice.b).finish(),
             {{BASELINE, failed(again, DUPLICATE)}, {EMPTY, std::string(OK)}});
}

// The root operations of a file that is not one module are the body of
// the module MLIR wraps around it. A finding of an earlier rule (here the
// module program's) comes first.
TEST(SymbolTableRuleTest, TheTopLevelIsATable) {
  // Builds roots directly instead of using the kit, whose operations go into a ready-made block.
  // The roots are f, a module, g and f again, so the two equal names are not neighbours.
  for (const bool module_has_block : {true, false}) {
    SCOPED_TRACE(module_has_block ? "a module with its block" : "a module without a block");
    DocumentBuilder b;
    const AttributeId signature = b.type_attribute(b.function_type({}, {}));
    const auto function = [&](std::string_view name) {
      return b.root("func.func", OpParts()
                                     .attribute("sym_name", b.string_attribute(name))
                                     .attribute("function_type", signature));
    };
    function("f");
    const OperationId module = b.root("builtin.module", OpParts().regions(1));
    if (module_has_block) {
      b.add_block(b.region(module));
    }
    function("g");
    const OperationId later = function("f");
    const Document d = std::move(b).finish();
    // With its block the module is in order and the second f is reported. Without it, the module's
    // own finding hides the duplicate, which is still there.
    expect_all(d, {{BASELINE, module_has_block
                                  ? failed(later, DUPLICATE)
                                  : failed(module, "builtin.module expects exactly one block")},
                   {EMPTY, std::string(OK)}});
  }
}

// Operations registered through shapes define symbols too.
TEST(SymbolTableRuleTest, ShapeOperationsDefineSymbols) {
  static constexpr std::array<dialect::ShapeEntry, 1> SHAPES{
      dialect::ShapeEntry{"test.fn", dialect::OperationShape::FuncLike}};
  const auto registry = DialectRegistry::baseline().extend_operation_shapes(SHAPES);
  ASSERT_TRUE(registry.has_value());
  VerifyKit k;
  k.function("f", {}, {});
  // Named by @f where the function is named by the string "f", so the collision also crosses
  // operation kinds and name forms.
  const OperationId shaped =
      k.b.append(k.top, "test.fn", OpParts().attribute("sym_name", k.b.symbol_attribute({"f"})));
  // Has no name at all, but comes after the duplicate, so the first check below still reports the
  // duplicate.
  k.b.append(k.top, "test.fn");
  Document d = std::move(k.b).finish();
  EXPECT_EQ(verified(d, *registry), failed(shaped, DUPLICATE));
  // Strips the name from the finished document. Both test.fn operations are now nameless, and the
  // earlier one is reported.
  d.operations[shaped.index.index()].attributes = {};
  // Drops the analysis held from before the edit, so the next run cannot rely on the old
  // attributes.
  d.analysis.reset();
  EXPECT_EQ(verified(d, *registry), failed(shaped, NAMELESS));
  // The plain baseline has no entry for test.fn, so the same nameless operations pass.
  EXPECT_EQ(verified(d, DialectRegistry::baseline()), OK);
}

}  // namespace
}  // namespace kavrel::semantic
