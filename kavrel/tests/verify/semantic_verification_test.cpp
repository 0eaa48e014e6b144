// Semantic verification of whole documents: incomplete documents, the
// values that live operations use, registered schemas, stored function
// types, successor arguments, the order in which findings of different
// rules are reported, and the analysis indexes it keeps in the document.

#include "semantic/verify/semantic_verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "semantic/handles.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::failed;
using testing::OpParts;
using testing::verified;
using testing::VerifyKit;

// What the kit's helpers return when verification has no finding. The case tables below also use
// it as a marker: any other expected text is wrapped in `failed()` with the operation's id.
constexpr std::string_view OK = "ok";
// An opaque type that the tests expect to match any other type, whether it stands in a stored
// function type, on an operand or on a target block's argument.
constexpr std::string_view PLACEHOLDER = "!kavrel.unparsed<>";

// Renders the error through the same `to_string` as the verifier's own errors, so a test spells
// out only the message and the operation it expects to be blamed.
std::string schema(const OperationId& id, std::string_view message) {
  return to_string(
      SemanticVerificationError{SemanticVerificationError::SchemaViolation{id, message}});
}

// The builder interns this type without complaint, but type verification rejects `index` as a
// complex element. That makes it a ready-made bad type to place wherever a test needs one.
TypeId complex_index(VerifyKit& k) {
  return k.b.type(TypeValue::Complex{TypeValue::Index{}}, "complex<index>");
}

// A function `@f` whose body is one block that returns.
BlockId function_body(VerifyKit& k, std::vector<TypeId> inputs = {}) {
  // Filled by `k.function` through the pointer. The block comes back without a terminator: callers
  // append their own operations and then the closing `func.return`.
  BlockId entry;
  k.function("f", std::move(inputs), {}, &entry);
  return entry;
}

// The document also has a bad result type, which would be a finding of its own. The diagnostic
// must win over it, and under the empty registry as well, so this check does not depend on
// registered operations.
TEST(SemanticVerificationTest, ADocumentWithDiagnosticsHoldsInvalidValues) {
  VerifyKit k;
  k.b.append(k.top, "test.use", OpParts().results({complex_index(k)}));
  k.b.diagnostic("unknown type");
  const Document d = std::move(k.b).finish();
  EXPECT_EQ(verified(d), "semantic document contains invalid values");
  EXPECT_EQ(verified(d, DialectRegistry::empty()), "semantic document contains invalid values");
}

// Several faults are stacked on one document and then removed one at a time. Each removal uncovers
// the next message, which fixes the order: storage sizes, then parent and child links, then
// completeness.
TEST(SemanticVerificationTest, StructureIsValidatedFirst) {
  VerifyKit k;
  BlockId entry;
  k.function("f", {}, {}, &entry);
  const OperationId ret = k.b.append(entry, "func.return");
  Document d = std::move(k.b).finish();
  EXPECT_EQ(testing::outcome(verify_semantics(d, DialectRegistry::baseline())), OK);
  // A block listing its operation twice, in a document that also has a
  // lowering diagnostic: structure comes before completeness.
  d.blocks[entry.index.index()].operations = *d.operation_id_pool.push({ret, ret});
  d.diagnostics.push_back({"unknown type", {}, SemanticDiagnosticKind::Type});
  d.semantically_complete = false;
  // One generation too many makes this array longer than the operations it runs parallel to. That
  // is reported before the duplicate listing, because links cannot be followed reliably until the
  // storage itself agrees.
  d.operation_generations.push_back(1);
  EXPECT_EQ(testing::outcome(verify_semantics(d, DialectRegistry::baseline())),
            "structural verification failed: invalid semantic document: operation storage is "
            "inconsistent");
  // Sizes agree again, so the block that lists `ret` twice is now the first fault found.
  d.operation_generations.pop_back();
  EXPECT_EQ(testing::outcome(verify_semantics(d, DialectRegistry::empty())),
            "structural verification failed: invalid semantic document: parent and child "
            "references disagree");
  // Points the block at a new pool entry that lists `ret` once. The structure is valid again, and
  // only the diagnostic recorded above is left to report.
  d.blocks[entry.index.index()].operations = *d.operation_id_pool.push({ret});
  EXPECT_EQ(testing::outcome(verify_semantics(d, DialectRegistry::empty())),
            "semantic document contains invalid values");
}

// Types and attributes are checked as far as live operations reach them, through results, block
// arguments, attributes and properties. Each scope builds its own document, so a finding cannot
// come from a neighbouring case.
TEST(SemanticVerificationTest, ValuesThatLiveOperationsUse) {
  constexpr std::string_view BAD_COMPLEX =
      "type `complex` failed verification: invalid element type for complex";
  {
    SCOPED_TRACE("interned but unused");
    VerifyKit k;
    // Stays in the type storage with no operation referring to it, so it must not be reported.
    complex_index(k);
    EXPECT_EQ(verified(std::move(k.b).finish()), OK);
  }
  {
    SCOPED_TRACE("a result type");
    VerifyKit k;
    k.b.append(k.top, "test.use", OpParts().results({complex_index(k)}));
    EXPECT_EQ(verified(std::move(k.b).finish()), BAD_COMPLEX);
  }
  {
    SCOPED_TRACE("a block argument type, under the empty registry");
    VerifyKit k;
    const OperationId holder = k.b.append(k.top, "test.region", OpParts().regions(1));
    // The bad type appears on the block argument alone, not on any operand or result. The empty
    // registry shows that checking types needs no registered operation.
    k.b.add_block(k.b.region(holder), {complex_index(k)});
    EXPECT_EQ(verified(std::move(k.b).finish(), DialectRegistry::empty()), BAD_COMPLEX);
  }
  {
    SCOPED_TRACE("types before attributes");
    VerifyKit k;
    // The value 3 does not fit in an `i1`, so this array is bad by itself. The operation also has
    // a bad result type, and the expected text names the type: the attribute is not the one
    // reported.
    const AttributeId dense = k.b.attribute(
        AttributeValue::DenseArray{"i1", {AttributeValue::Integer{"3"}}}, "array<i1: 3>");
    k.b.append(k.top, "test.use", OpParts().attribute("a", dense).results({complex_index(k)}));
    EXPECT_EQ(verified(std::move(k.b).finish()), BAD_COMPLEX);
  }
  {
    SCOPED_TRACE("a type inside an attribute");
    VerifyKit k;
    // The bad type lies two levels down, inside a tuple inside a type attribute, so the check has
    // to descend through both to find it.
    const AttributeId type = k.b.attribute(
        AttributeValue::Type{TypeValue::Tuple{{TypeValue::Complex{TypeValue::Index{}}}}},
        "tuple<complex<index>>");
    k.b.append(k.top, "test.use", OpParts().property("t", type));
    EXPECT_EQ(verified(std::move(k.b).finish()), BAD_COMPLEX);
  }
  {
    SCOPED_TRACE("an unused bad type does not hide a bad attribute in use");
    VerifyKit k;
    // Interned ahead of the attribute but used by nothing. If unused types were reported, or ended
    // the search, the attribute's message below would not appear.
    complex_index(k);
    const AttributeId dense = k.b.attribute(
        AttributeValue::DenseArray{"tf32", {AttributeValue::Float{"1.0"}}}, "array<tf32: 1.0>");
    k.b.append(k.top, "test.use", OpParts().attribute("a", dense));
    EXPECT_EQ(verified(std::move(k.b).finish()),
              "attribute `tf32` failed verification: dense array element does not match its "
              "declared type");
  }
  {
    SCOPED_TRACE("a dense array property");
    VerifyKit k;
    // The same bad array as in the case on ordering, now held as a property and with no bad type
    // beside it, so its own message comes out.
    const AttributeId dense = k.b.attribute(
        AttributeValue::DenseArray{"i1", {AttributeValue::Integer{"3"}}}, "array<i1: 3>");
    k.b.append(k.top, "test.use", OpParts().property("a", dense));
    EXPECT_EQ(verified(std::move(k.b).finish()),
              "attribute `i1` failed verification: dense array element does not match its "
              "declared type");
  }
}

// Schema and program checks come from the registry. Where a document is verified a second time
// under the empty registry, it passes, which shows that the finding came from the registered
// descriptor and not from a rule for all operations.
TEST(SemanticVerificationTest, RegisteredSchemas) {
  {
    SCOPED_TRACE("func.func with an operand");
    VerifyKit k;
    // Exists only to supply a value: `func.func` takes no operands, so passing this one breaks the
    // registered count.
    const OperationId v = k.b.append(k.top, "test.def", OpParts().results({k.i32}));
    const OperationId f = k.b.append(k.top, "func.func",
                                     OpParts()
                                         .attribute("sym_name", k.b.string_attribute("f"))
                                         .attribute("function_type", k.signature({}, {}))
                                         .operands({k.b.result(v)}));
    const Document d = std::move(k.b).finish();
    EXPECT_EQ(verified(d),
              schema(f, "operand or result count does not match the registered schema"));
    EXPECT_EQ(verified(d, DialectRegistry::empty()), OK);
  }
  {
    SCOPED_TRACE("func.func without sym_name");
    VerifyKit k;
    const OperationId f =
        k.b.append(k.top, "func.func", OpParts().attribute("function_type", k.signature({}, {})));
    EXPECT_EQ(verified(std::move(k.b).finish()),
              schema(f, "a required registered attribute is missing"));
  }
  {
    SCOPED_TRACE("inherent attributes as properties, as MLIR's generic form writes them");
    VerifyKit k;
    // Name and type are stored as properties here, and so is the constant's value below. The
    // required-attribute check has to accept either place, or this valid function would be
    // reported like the one above without `sym_name`.
    const OperationId f = k.b.append(k.top, "func.func",
                                     OpParts()
                                         .property("sym_name", k.b.string_attribute("f"))
                                         .property("function_type", k.signature({}, {k.i32}))
                                         .regions(1));
    const BlockId entry = k.b.add_block(k.b.region(f));
    const OperationId c =
        k.b.append(entry, "arith.constant",
                   OpParts().property("value", k.b.integer_attribute(1, k.i32)).results({k.i32}));
    k.b.append(entry, "func.return", OpParts().operands({k.b.result(c)}));
    EXPECT_EQ(verified(std::move(k.b).finish()), OK);
  }
  {
    SCOPED_TRACE("a program's finding");
    VerifyKit k;
    const BlockId entry = function_body(k);
    // The module defines `@f` and nothing called `missing`, so the lookup fails. The schema itself
    // is satisfied, since the callee attribute is present.
    const OperationId call = k.b.append(
        entry, "func.call", OpParts().attribute("callee", k.b.symbol_attribute({"missing"})));
    k.b.append(entry, "func.return");
    const Document d = std::move(k.b).finish();
    EXPECT_EQ(verified(d),
              failed(call, "func.call callee does not resolve in an enclosing symbol table"));
    EXPECT_EQ(verified(d, DialectRegistry::empty()), OK);
  }
  {
    SCOPED_TRACE("func.return directly in a module");
    VerifyKit k;
    const OperationId r = k.b.append(k.top, "func.return");
    EXPECT_EQ(verified(std::move(k.b).finish()),
              failed(r, "func.return must be directly enclosed by func.func"));
  }
}

// Each case gives one operation an i32 result and a stored function type, then compares the two
// signatures. With one i32 operand, a stored `(f32) -> i32` fails on inputs, while `(i32) -> ()`
// fails on outputs because one result faces none.
TEST(SemanticVerificationTest, StoredFunctionTypesOfOperationsWithoutDescriptor) {
  struct Case {
    std::string_view name;
    std::string_view operation;
    // The stored function type, from the kit's i32 value `%v`.
    TypeId (*type)(VerifyKit&);
    // Gives the operand the placeholder type instead of i32, so the mismatch with the stored i32
    // input sits on the operand's side.
    bool placeholder_operand = false;
    std::string_view expected;
  };
  // The types are made by functions, not stored as ids, because an id belongs to one document and
  // each case builds a new kit.
  const Case cases[] = {
      {"matching", "test.op", [](VerifyKit& k) { return k.b.function_type({k.i32}, {k.i32}); },
       false, OK},
      {"not a function", "test.op", [](VerifyKit& k) { return k.i32; }, false,
       "stored function type is not a function type"},
      {"another input", "test.op", [](VerifyKit& k) { return k.b.function_type({k.f32}, {k.i32}); },
       false, "operand types do not match the stored function type inputs"},
      {"an input too many", "test.op",
       [](VerifyKit& k) { return k.b.function_type({k.i32, k.i32}, {k.i32}); }, false,
       "operand types do not match the stored function type inputs"},
      {"another output", "test.op",
       [](VerifyKit& k) { return k.b.function_type({k.i32}, {k.f32}); }, false,
       "result types do not match the stored function type outputs"},
      {"no outputs", "test.op", [](VerifyKit& k) { return k.b.function_type({k.i32}, {}); }, false,
       "result types do not match the stored function type outputs"},
      {"placeholder input", "test.op",
       [](VerifyKit& k) { return k.b.function_type({k.b.opaque_type(PLACEHOLDER)}, {k.i32}); },
       false, OK},
      {"placeholder operand", "test.op",
       [](VerifyKit& k) { return k.b.function_type({k.i32}, {k.i32}); }, true, OK},
      {"placeholder output", "test.op",
       [](VerifyKit& k) { return k.b.function_type({k.i32}, {k.b.opaque_type(PLACEHOLDER)}); },
       false, OK},
      // The descriptor's program decides for a registered name.
      {"registered", "arith.constant", [](VerifyKit& k) { return k.i32; }, false, OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyKit k;
    const BlockId entry = function_body(k, {k.i32});
    const TypeId operand_type = c.placeholder_operand ? k.b.opaque_type(PLACEHOLDER) : k.i32;
    const OperationId def = k.b.append(entry, "test.def", OpParts().results({operand_type}));
    OpParts parts;
    // `arith.constant` needs a `value` and takes no operand. Passing `def` to it would raise a
    // schema finding and hide what this case tests: its stored type is plain i32, yet it passes.
    if (c.operation == "arith.constant") {
      parts.attribute("value", k.b.integer_attribute(1, k.i32));
    } else {
      parts.operands({k.b.result(def)});
    }
    const OperationId id =
        k.b.append(entry, c.operation, parts.results({k.i32}).function_type(c.type(k)));
    k.b.append(entry, "func.return");
    const Document d = std::move(k.b).finish();
    EXPECT_EQ(verified(d), c.expected == OK ? std::string(OK) : failed(id, c.expected));
  }
}

// The check compares what a branch passes with the arguments of the target block. `test.br` has no
// descriptor and the registry is empty, so it must hold for unknown operations too.
TEST(SemanticVerificationTest, SuccessorArgumentsOfAnyOperation) {
  // The flags start from a matching i32 branch and change one side of it. `pass_nothing` leaves
  // the list empty, so zero values meet one argument; a wrong count gives the same message as a
  // wrong type.
  struct Case {
    std::string_view name;
    // The target block's argument type, and what is passed.
    bool placeholder_block = false;
    bool pass_f32 = false;
    bool pass_nothing = false;
    std::string_view expected;
  };
  const Case cases[] = {
      {"i32 to i32", false, false, false, OK},
      {"f32 to i32", false, true, false,
       "successor argument types do not match the target block arguments"},
      {"nothing to i32", false, false, true,
       "successor argument types do not match the target block arguments"},
      {"f32 to a placeholder", true, true, false, OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyKit k;
    const OperationId holder = k.b.append(k.top, "test.region", OpParts().regions(1));
    const BlockId entry = k.b.add_block(k.b.region(holder));
    // Asks for the holder's region again, which places this block beside `entry` so that the
    // branch has a target in its own region.
    const BlockId next = k.b.add_block(
        k.b.region(holder), {c.placeholder_block ? k.b.opaque_type(PLACEHOLDER) : k.i32});
    const OperationId def =
        k.b.append(entry, "test.def", OpParts().results({c.pass_f32 ? k.f32 : k.i32}));
    std::vector<ValueReference> passed;
    if (!c.pass_nothing) {
      passed.push_back(k.b.result(def));
    }
    const OperationId branch = k.b.append(entry, "test.br", OpParts().successor(next, passed));
    const Document d = std::move(k.b).finish();
    EXPECT_EQ(verified(d, DialectRegistry::empty()),
              c.expected == OK ? std::string(OK) : failed(branch, c.expected));
  }
}

// The first rule with a finding wins, whatever comes first in arena order;
// within one rule, the first operation in arena order.
TEST(SemanticVerificationTest, FindingsOfEarlierRulesComeFirst) {
  VerifyKit k;
  const BlockId entry = function_body(k, {k.i32});
  // Appended before `def`, so it cannot name that value yet; the operand is patched in after the
  // document is finished.
  const OperationId late_use = k.b.append(entry, "test.use", OpParts().function_type(k.i32));
  const OperationId def = k.b.append(entry, "test.def", OpParts().results({k.i32}));
  // A terminator with operations after it. It is also the misplaced one by design: the block still
  // ends in a second `func.return`.
  const OperationId misplaced = k.b.append(entry, "func.return");
  const OperationId bad_type = k.b.append(entry, "test.op", OpParts().function_type(k.i32));
  const OperationId use = k.b.append(entry, "test.use", OpParts().operands({k.b.result(def)}));
  k.b.append(entry, "func.return");
  Document d = std::move(k.b).finish();
  // The reference stays valid through the edits below because they change fields of existing
  // operations and never add to the array.
  Operation& late = d.operations[late_use.index.index()];
  late.operands = *d.value_reference_pool.push({ValueReference(OperationResult{def, 0})});
  // late_use uses `def` before it (dominance) and has a stored type that is
  // not a function; misplaced is a terminator before the end; bad_type's
  // stored type is not a function either.
  EXPECT_EQ(verified(d), failed(late_use, "stored function type is not a function type"));
  // `use` was appended without a stored type, so copying its field clears the bad one. The next
  // finding is `bad_type`, of the same rule but later in the arena, and still ahead of
  // `misplaced`, which precedes it there.
  late.function_type = d.operations[use.index.index()].function_type;
  // Each change below is one an edit would make, emptying the caches.
  d.analysis.reset();
  EXPECT_EQ(verified(d), failed(bad_type, "stored function type is not a function type"));
  d.operations[bad_type.index.index()].function_type =
      d.operations[misplaced.index.index()].function_type;
  d.analysis.reset();
  EXPECT_EQ(verified(d), failed(misplaced, "terminator must be the final operation in its block"));
  // Taking the name `test.op` stops this operation from being a terminator. With the earlier rules
  // satisfied, the use before its definition is the last finding left.
  d.operations[misplaced.index.index()].name = d.operations[bad_type.index.index()].name;
  d.analysis.reset();
  EXPECT_EQ(verified(d), failed(late_use, "SSA definition does not dominate its use"));

  // A schema finding comes before everything, even after others in arena
  // order.
  VerifyKit s;
  // Comes first in the arena with a stored type that is not a function, but the constant after it
  // lacks `value`. Under the baseline registry the schema finding wins; under the other two the
  // constant raises no schema finding and this operation is reported.
  const OperationId unregistered = s.b.append(s.top, "test.op", OpParts().function_type(s.i32));
  const OperationId constant = s.b.append(s.top, "arith.constant", OpParts().results({s.i32}));
  const Document second = std::move(s.b).finish();
  EXPECT_EQ(verified(second), schema(constant, "a required registered attribute is missing"));
  EXPECT_EQ(verified(second, DialectRegistry::empty()),
            failed(unregistered, "stored function type is not a function type"));
  EXPECT_EQ(verified(second, DialectRegistry::core()),
            failed(unregistered, "stored function type is not a function type"));
}

// A `func.call` whose name the string table cannot find again (an entry
// appended under another hash) is still verified, without a symbol index
// and without asking for the cache lock that verification holds.
TEST(SemanticVerificationTest, ACallNamedByAnEntryTheTableCannotFind) {
  VerifyKit k;
  const BlockId entry = function_body(k);
  // Built under another name so that `func.call` is not interned by the builder; the name is
  // swapped in below.
  const OperationId call =
      k.b.append(entry, "test.call", OpParts().attribute("callee", k.b.symbol_attribute({"f"})));
  k.b.append(entry, "func.return");
  Document d = std::move(k.b).finish();
  // Room has to be secured before the append that follows, so the test stops here if that fails.
  ASSERT_TRUE(d.string_table.prepare_append().has_value());
  d.operations[call.index.index()].name =
      StringIndex(d.string_table.append(0, std::string("func.call")));
  // Confirms the setup: the text is in the table under hash 0, but looking it up by name misses
  // it. Without this the test could pass on an ordinary call.
  ASSERT_FALSE(d.existing_string_index("func.call").has_value());
  // The module does define `@f`, yet the callee counts as unresolved, because no symbol index was
  // built for a name the lookup cannot see.
  EXPECT_EQ(verified(d),
            failed(call, "func.call callee does not resolve in an enclosing symbol table"));
}

// The dominance index and the symbol index stay in the document's caches
// for its revision: verifying again builds neither.
TEST(SemanticVerificationTest, IndexesAreKeptPerRevision) {
  VerifyKit k;
  const BlockId entry = function_body(k);
  // The function calls itself, so the callee resolves and verification has a reason to build the
  // symbol index.
  k.b.append(entry, "func.call", OpParts().attribute("callee", k.b.symbol_attribute({"f"})));
  k.b.append(entry, "func.return");
  const Document d = std::move(k.b).finish();
  ASSERT_EQ(verified(d), OK);
  // Records the addresses of both indexes. The lambda ends the borrow before the next
  // verification, which needs the cache lock for itself.
  const auto first = [&] {
    const auto read = d.analysis.borrow();
    return std::pair(&*read.caches().dominance, &*read.caches().symbols);
  }();
  ASSERT_EQ(verified(d), OK);
  {
    // The same addresses mean that the second run reused both indexes. The stamps tie each one to
    // the registry it was built for. The scope releases the borrow before verification runs again.
    const auto read = d.analysis.borrow();
    EXPECT_EQ(&*read.caches().dominance, first.first);
    EXPECT_EQ(&*read.caches().symbols, first.second);
    EXPECT_EQ(read.caches().dominance->registry, DialectRegistry::baseline().content_identity());
    EXPECT_EQ(read.caches().symbols->registry, DialectRegistry::baseline().content_identity());
  }
  // Another registry gets a dominance index of its own stamp.
  ASSERT_EQ(verified(d, DialectRegistry::empty()), OK);
  // The document has not changed, so a new stamp here shows that the registry is part of what
  // decides whether a kept index can be reused.
  const auto read = d.analysis.borrow();
  EXPECT_EQ(read.caches().dominance->registry, DialectRegistry::empty().content_identity());
}

}  // namespace
}  // namespace kavrel::semantic
