// What the printer does with references it cannot resolve: it stops with a
// formatting failure, leaving the text written before the failing piece.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "printer/document_print_support.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

// Each row of a case table builds a small document, may damage it once it is finished, and prints
// it; the outcome must be a failure carrying exactly the text written so far. Faults the builder
// can express, such as an unresolved value, come from `build`; stale generations, emptied tables
// and lists shared by two blocks are put in by `damage`. The first table prints a single
// operation, the second a whole document whose second operation names something the first has
// printed. The expected texts thus also pin the order in which the printer writes punctuation and
// resolves what follows it.
struct FailureCase {
  const char* name;
  // Builds the document and answers the operation to print.
  std::function<semantic::OperationId(DocumentBuilder&)> build;
  // Breaks the finished document where the builder cannot.
  std::function<void(semantic::Document&, const semantic::OperationId&)> damage = {};
  // The text up to the failing piece, punctuation included: a failing first operand leaves the `(`
  // before it. Empty when the operation fails before its name is written.
  std::string written;
};

// Adds a root operation that only reads `uses`, so the first of them that does not resolve decides
// where the text stops.
semantic::OperationId result_user(DocumentBuilder& b, std::vector<semantic::ValueReference> uses) {
  return b.root("use", OpParts().operands(std::move(uses)));
}

// Built once, on the first call, and handed out by reference. Operations that a row builds outside
// the returned one do not show in the expected text, because only the returned one is printed.
const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> cases = {
      {.name = "an unresolved first operand",
       .build =
           [](DocumentBuilder& b) {
             return result_user(b, {semantic::ValueReference::unresolved(b.diagnostic("x"))});
           },
       .written = "\"use\"("},
      {.name = "an unresolved second operand",
       .build =
           [](DocumentBuilder& b) {
             // A first operand that resolves shows that operands are written one at a time: `%v0,
             // ` is already out when the second one fails.
             const auto made = b.root("m", OpParts().results({b.integer_type(8)}));
             return result_user(
                 b, {b.result(made), semantic::ValueReference::unresolved(b.diagnostic("x"))});
           },
       .written = "\"use\"(%v0, "},
      {.name = "an operand of an erased operation",
       .build =
           [](DocumentBuilder& b) {
             // Has to be built first: the damage clears the live flag at index 0, and the
             // operation that is printed must stay live.
             const auto made = b.root("m", OpParts().results({b.integer_type(8)}));
             return result_user(b, {b.result(made)});
           },
       .damage = [](semantic::Document& d,
                    const semantic::OperationId&) { d.operation_live[0] = 0; },
       .written = "\"use\"("},
      {.name = "a block argument beyond the block's arguments",
       .build =
           [](DocumentBuilder& b) {
             const auto owner = b.root("o", OpParts().regions(1));
             const auto block = b.add_block(b.region(owner), {b.integer_type(1)});
             b.append(block, "x");
             // The block has one argument, so index 1 is the first past the end. The block itself
             // exists, so checking the block alone would let this through.
             return result_user(b, {b.argument(block, 1)});
           },
       .written = "\"use\"("},
      {.name = "an unresolved successor target",
       .build =
           [](DocumentBuilder& b) {
             return b.root("br", OpParts().unresolved_successor(b.diagnostic("no label")));
           },
       .written = "\"br\"() ["},
      {.name = "an unresolved successor argument",
       .build =
           [](DocumentBuilder& b) {
             const auto owner = b.root("o", OpParts().regions(1));
             const auto entry = b.add_block(b.region(owner));
             // The second block, hence `^bb1` in the expected text. It resolves, so its label and
             // the opening `(` are written before the argument is looked at.
             const auto target = b.add_block(b.region(owner), {b.integer_type(1)});
             b.append(target, "x");
             return b.append(
                 entry, "br",
                 OpParts().successor(target,
                                     {semantic::ValueReference::unresolved(b.diagnostic("x"))}));
           },
       .written = "\"br\"() [^bb1 : ("},
      {.name = "a stale function type",
       .build = [](DocumentBuilder& b) { return b.root("t"); },
       .damage =
           [](semantic::Document& d, const semantic::OperationId& op) {
             // The index still points at a stored type, so only the generation tells that the
             // handle is stale.
             d.operations[op.index.index()].function_type.generation += 7;
           },
       .written = "\"t\"() : "},
      {.name = "a function type that is not a function type",
       .build =
           [](DocumentBuilder& b) { return b.root("t", OpParts().function_type(b.index_type())); },
       .written = "\"t\"() : "},
      {.name = "a location beyond the location table",
       .build =
           [](DocumentBuilder& b) {
             // A real entry until the damage empties the table. The expected text ends right after
             // the function type, without a blank or `loc`, so the location must be resolved
             // before any of it is written.
             const auto here = b.location(semantic::LocationValue::Unknown{}, "unknown");
             return b.root("t", OpParts().location(here));
           },
       .damage = [](semantic::Document& d,
                    const semantic::OperationId&) { d.location_table.clear(); },
       .written = "\"t\"() : () -> ()"},
      {.name = "a region beyond the region arena",
       .build = [](DocumentBuilder& b) { return b.root("r", OpParts().regions(1)); },
       .damage = [](semantic::Document& d, const semantic::OperationId&) { d.regions.clear(); },
       .written = "\"r\"() ({"},
      {.name = "a block of another document",
       .build =
           [](DocumentBuilder& b) {
             const auto owner = b.root("r", OpParts().regions(1));
             b.append(b.add_block(b.region(owner)), "x");
             return owner;
           },
       .damage =
           [](semantic::Document& d, const semantic::OperationId&) {
             // Index 0 is also the index of the block built above, so the owner is what sets this
             // handle apart. A printer that looked at the index alone would go on and print `x`.
             const semantic::BlockId foreign{semantic::U128(7), semantic::BlockIndex(0)};
             d.regions[0].block_range = d.owned(*d.block_id_pool.push({foreign}));
           },
       .written = "\"r\"() ({"},
      {.name = "an operation inside its own region",
       .build =
           [](DocumentBuilder& b) {
             const auto owner = b.root("loop", OpParts().regions(1));
             b.append(b.add_block(b.region(owner)), "x");
             return owner;
           },
       .damage =
           [](semantic::Document& d, const semantic::OperationId& op) {
             // Replaces the list that held `x` with the enclosing operation itself. Without a
             // check, printing would descend into the same region without end; it has to stop
             // before the name is written a second time.
             d.blocks[0].operations = *d.operation_id_pool.push({op});
           },
       .written = "\"loop\"() ({\n  "},
      {.name = "an operation listed by two blocks",
       .build =
           [](DocumentBuilder& b) {
             const auto owner = b.root("o", OpParts().regions(2));
             b.append(b.add_block(b.region(owner, 0)), "x");
             b.add_block(b.region(owner, 1));
             return owner;
           },
       .damage =
           [](semantic::Document& d, const semantic::OperationId&) {
             // Both blocks now list the same `x`. The first listing prints in full; the second
             // fails after the line break and indent but before the name. No `^bb1:` is expected,
             // since the second block now has an operation and neither arguments nor a label.
             d.blocks[1].operations = d.blocks[0].operations;
           },
       .written = "\"o\"() ({\n  \"x\"() : () -> ()\n}, {\n  "},
      {.name = "an operand list beyond its pool",
       .build = [](DocumentBuilder& b) { return b.root("t"); },
       .damage =
           [](semantic::Document& d, const semantic::OperationId& op) {
             // The operation was built without operands, and the range it gets here lies outside
             // the pool. Not even the name is expected, so the list must be fetched before the
             // first byte goes out.
             d.operations[op.index.index()].operands = {1000, 1};
           },
       .written = ""},
      {.name = "an erased operation",
       .build = [](DocumentBuilder& b) { return b.root("t"); },
       .damage = [](semantic::Document& d,
                    const semantic::OperationId& op) { d.operation_live[op.index.index()] = 0; },
       .written = ""},
  };
  return cases;
}

TEST(OperationPrintingFailureTest, StopsAtTheFirstUnresolvablePiece) {
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    const semantic::OperationId op = c.build(builder);
    // The builder is given up here, so `op` has to be taken before, and the damage can only be
    // done to the finished document.
    semantic::Document document = std::move(builder).finish();
    // Rows whose fault comes from the builder leave `damage` empty, and calling an empty
    // std::function would throw.
    if (c.damage) {
      c.damage(document, op);
    }
    // Compares outcome and text together: a printer that wrote one byte more before it failed
    // would not match.
    EXPECT_EQ(with_printer(document, [&](auto& p) { return p.operation(op, 0); }),
              failed(c.written));
  }
}

TEST(OperationPrintingFailureTest, AFailureDeepInsideEndsTheWholeDocument) {
  DocumentBuilder builder;
  const auto outer = builder.root("outer", OpParts().regions(1));
  const auto entry = builder.add_block(builder.region(outer));
  builder.append(entry, "ok");
  // Fails at its operand, inside the region of `outer`, after its sibling `ok` has been written.
  builder.append(
      entry, "bad",
      OpParts().operands({semantic::ValueReference::unresolved(builder.diagnostic("x"))}));
  // Missing from the expected text, as is the `})` that would close `outer`: the failure passes up
  // through each level instead of skipping the bad operation.
  builder.root("after");
  const semantic::Document document = std::move(builder).finish();
  EXPECT_EQ(with_printer(document, [](auto& p) { return p.document(); }),
            failed("\"outer\"() ({\n  \"ok\"() : () -> ()\n  \"bad\"("));
}

// A type or attribute printed once is copied after that, but every handle
// that names it again is still checked: a stale handle, another document's
// or a non-function type where a function type stands fails as it would
// the first time.
struct RepeatedHandleCase {
  const char* name;
  // Builds two root operations; the second names a type or attribute that
  // the first printed.
  std::function<void(DocumentBuilder&)> build;
  // Breaks the second operation's handle.
  std::function<void(semantic::Document&, semantic::Operation&)> damage = {};
  // Begins with the first operation in full, which shows that the shared type or attribute was
  // printed once, and then runs up to the broken handle in the second.
  std::string written;
};

// A damage that gives the operation its first attribute entry again, with
// the attribute handle broken by `breaking`.
std::function<void(semantic::Document&, semantic::Operation&)> attribute_damage(
    std::function<void(semantic::AttributeId&)> breaking) {
  // Captures `breaking` by value, because the returned function runs after the parameter is gone.
  return [breaking](semantic::Document& d, semantic::Operation& op) {
    // A copy, so the entry stored in the pool keeps its working handle.
    semantic::NamedEntry entry = d.named_entry_pool.list(op.attributes)->front();
    breaking(entry.attribute);
    // Moves the operation to a new list of one entry, which leaves the first operation's
    // attributes as they were.
    op.attributes = *d.named_entry_pool.push({entry});
  };
}

TEST(OperationPrintingFailureTest, HandlesOfValuesPrintedBeforeAreCheckedAgain) {
  // Neither operation is given a type and both get `() -> ()`, so the second one repeats what the
  // first has printed.
  const auto second_of_two = [](DocumentBuilder& b) {
    b.root("a");
    b.root("b");
  };
  const auto same_attribute = [](DocumentBuilder& b) {
    const auto text = b.string_attribute("s");
    b.root("a", OpParts().attribute("x", text));
    b.root("b", OpParts().attribute("x", text));
  };
  const std::vector<RepeatedHandleCase> cases = {
      {.name = "a function type of a later generation",
       .build = second_of_two,
       .damage = [](semantic::Document&,
                    semantic::Operation& op) { op.function_type.generation += 7; },
       .written = "\"a\"() : () -> ()\n\"b\"() : "},
      {.name = "a function type of another document",
       .build = second_of_two,
       .damage = [](semantic::Document&,
                    semantic::Operation& op) { op.function_type.owner = semantic::U128(7); },
       .written = "\"a\"() : () -> ()\n\"b\"() : "},
      {.name = "a result type used as a function type",
       .build =
           [](DocumentBuilder& b) {
             // No damage is needed here: the handle is valid, and its text `index` is known from
             // the result of `a`. Copying that text without checking the kind of type would print
             // `"b"() : index`.
             const auto index = b.index_type();
             b.root("a", OpParts().results({index}));
             b.root("b", OpParts().function_type(index));
           },
       .written = "%v0 = \"a\"() : () -> index\n\"b\"() : "},
      {.name = "an attribute of a later generation",
       .build = same_attribute,
       .damage = attribute_damage(
           [](semantic::AttributeId& attribute) { attribute.generation += 7; }),
       .written = "\"a\"() {x = \"s\"} : () -> ()\n\"b\"() {x = "},
      {.name = "an attribute of another document",
       .build = same_attribute,
       .damage = attribute_damage(
           [](semantic::AttributeId& attribute) { attribute.owner = semantic::U128(7); }),
       .written = "\"a\"() {x = \"s\"} : () -> ()\n\"b\"() {x = "},
  };
  for (const RepeatedHandleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    c.build(builder);
    semantic::Document document = std::move(builder).finish();
    if (c.damage) {
      // Each `build` makes two operations, so the last is `b`. Damaging the first would end the
      // output before anything had been printed that could be copied.
      c.damage(document, document.operations.back());
    }
    EXPECT_EQ(with_printer(document, [](auto& p) { return p.document(); }), failed(c.written));
  }
}

}  // namespace
}  // namespace kavrel::testing
