// Closure, reachable and slice: what each selects from calls, branches,
// operands and block arguments, in arena order and each once; the refusals
// and the order of the checks that decides between them; the work spent.

#include "query/eval/transitive_traversals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"
#include "query/traversal_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::ops;
using model::Stage;
namespace m = model::fixtures;

// One traversal to run and what it must give. `from` is passed on as written, with its order and
// repeats, while `expected` has to be in arena order without repeats, because that is how the
// traversals list their selection.
struct WalkCase {
  const char* name;
  builder::OpQuery query;
  std::vector<OperationId> from;
  // The operations expected, or the error when set.
  std::vector<OperationId> expected;
  // Null means that the walk must succeed and yield `expected`.
  const char* error = nullptr;
  // A case gets the baseline registry unless it says otherwise; `.limits = {}` takes the registry
  // away.
  Limits limits = baseline();
};

// Feeds the starting operations straight to the query through `evaluate_on`, so a case does not
// depend on another stage to select them.
void check(const WalkCase& c, const semantic::Document& document) {
  SCOPED_TRACE(c.name);
  expect_outcome(evaluate_on(c.query.expression, document, operations(c.from), c.limits),
                 operations(c.expected), c.error);
}

TEST(ClosureTest, SelectsWhatEachOperationReferences) {
  const ControlFlowModule f = control_flow_module();
  // All of @main in arena order. Three cases below expect it, because a block argument and both
  // kinds of branch each lead to the function that owns the block, and that function is added with
  // its whole subtree.
  const std::vector<OperationId> main_body = {f.main, f.constant, f.cond_br,    f.call,
                                              f.br,   f.add,      f.main_return};
  // One closure is a single step: from `call` it selects four operations and leaves `callee_call`
  // unfollowed. The fixpoint follows that call too and adds the three operations of @leaf, which
  // makes seven. Starting operations are part of the selection throughout.
  const WalkCase cases[] = {
      {.name = "a call without operands: the callee and its body, not the callee's callee",
       .query = input().closure(),
       .from = {f.call},
       .expected = {f.callee, f.callee_call, f.callee_return, f.call}},
      {.name = "the fixpoint of a lone closure is the transitive closure",
       .query = input().fixpoint(input().closure()),
       .from = {f.call},
       .expected = {f.leaf, f.leaf_constant, f.leaf_return, f.callee, f.callee_call,
                    f.callee_return, f.call}},
      {.name = "operand results select their definers, not their subtrees",
       .query = input().closure(),
       .from = {f.main_return},
       .expected = {f.add, f.main_return}},
      {.name = "an entry block argument adds the whole function",
       .query = input().closure(),
       .from = {f.add},
       .expected = main_body},
      {.name = "cf.br adds the operation owning its target's region",
       .query = input().closure(),
       .from = {f.br},
       .expected = main_body},
      {.name = "cf.cond_br adds the scope of every target",
       .query = input().closure(),
       .from = {f.cond_br},
       .expected = main_body},
      {.name = "a function: itself, nothing more",
       .query = input().closure(),
       .from = {f.leaf},
       .expected = {f.leaf}},
      {.name = "a call of a declaration adds the declaration",
       .query = input().closure(),
       .from = {f.ext_call},
       .expected = {f.ext, f.calls_ext, f.ext_call, f.ext_return}},
      {.name = "repeats are processed once and listed once, in arena order",
       .query = input().closure(),
       .from = {f.main_return, f.leaf, f.main_return, f.leaf},
       .expected = {f.leaf, f.add, f.main_return}},
      {.name = "an empty stream", .query = input().closure(), .from = {}, .expected = {}},
      {.name = "nesting is not a reference",
       .query = input().fixpoint(input().closure()),
       .from = {f.module},
       .expected = {f.module}},
      {.name = "transitively from main: its callees' bodies as well",
       .query = input().fixpoint(input().closure()),
       .from = {f.main_return},
       .expected = {f.leaf, f.leaf_constant, f.leaf_return, f.callee, f.callee_call,
                    f.callee_return, f.main, f.constant, f.cond_br, f.call, f.br, f.add,
                    f.main_return}},
      {.name = "the empty registry describes nothing",
       .query = input().closure(),
       .from = {f.call},
       .expected = {},
       .error = "closure cannot determine reference semantics for unregistered operation "
                "`func.call`",
       .limits = {}},
  };
  for (const WalkCase& c : cases) {
    check(c, f.document);
  }
}

// Iterating one step at a time (a fixpoint whose expression is not a lone
// closure) reaches the same selection as the transitive walk.
TEST(ClosureTest, TheFixpointWalkMatchesIteratedSteps) {
  // Each operation of the module serves once as the start, so that calls, branches, operands and
  // plain functions are all compared.
  const ControlFlowModule f = control_flow_module();
  for (const OperationId& start : f.all()) {
    SCOPED_TRACE(start.index.value());
    const Outcome walked = evaluate_on(input().fixpoint(input().closure()).expression, f.document,
                                       operations({start}), baseline());
    // `unique` changes nothing in a closure's output, which holds each operation once already. It
    // is there so that the fixpoint's expression is no longer a lone closure and is iterated step
    // by step.
    const Outcome iterated = evaluate_on(input().fixpoint(input().closure().unique()).expression,
                                         f.document, operations({start}), baseline());
    // Without this, two walks that both failed could pass as equal. Only the results are compared,
    // not the work spent.
    ASSERT_TRUE(walked.result);
    EXPECT_EQ(walked.result, iterated.result);
  }
}

// Spent: the stage's charge (1), then one unit per operation processed, one
// per operation met by a subtree walk, and one per operand.
TEST(ClosureTest, ChargesEachStepOfTheWalk) {
  const ControlFlowModule f = control_flow_module();
  struct Case {
    const char* name;
    builder::OpQuery query;
    OperationId from;
    std::size_t spent;
  };
  // The totals are 5, 3 and 33. A subtree is paid for when it is walked, and its operations are
  // paid for again when the transitive walk processes them; a scope walked once is not charged a
  // second time.
  const Case cases[] = {
      // call, and the callee's subtree of three.
      {"one call", input().closure(), f.call, 1 + 1 + 3},
      // main_return and its operand; add is selected, not processed.
      {"one operand", input().closure(), f.main_return, 1 + (1 + 1)},
      // main_return (1 + 1 operand); add (1 + 2 operands + main's subtree of
      // 7); main, br (its target's scope walked already), call (1 + the
      // callee's subtree of 3), cond_br (1 + 1 operand), constant; callee,
      // callee_return (1 + 1), callee_call (1 + leaf's subtree of 3); leaf,
      // leaf_return (1 + 1), leaf_constant.
      {"transitive", input().fixpoint(input().closure()), f.main_return,
       1 + (1 + 1) + (1 + 2 + 7) + (1 + 1 + (1 + 3) + (1 + 1) + 1) + (1 + (1 + 1) + (1 + 3)) +
           (1 + (1 + 1) + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run =
        evaluate_on(c.query.expression, f.document, operations({c.from}), baseline());
    // Asserted with the error as its message, since the work of a failed run would say nothing
    // about the cost of the walk.
    ASSERT_TRUE(run.result) << run.error();
    EXPECT_EQ(run.spent, c.spent);
    // One unit less stops it.
    EXPECT_EQ(evaluate_on(c.query.expression, f.document, operations({c.from}),
                          baseline({.max_work = c.spent - 1}))
                  .error(),
              WORK_LIMIT);
  }
}

TEST(ClosureTest, TheSelectionIsHeldToTheItemLimit) {
  const ControlFlowModule f = control_flow_module();
  // The starting operation counts towards the limit too, so this selection of four fits a limit of
  // 4 and not one of 3.
  const auto closure = input().closure().expression;
  // call and the callee's three operations.
  EXPECT_TRUE(
      evaluate_on(closure, f.document, operations({f.call}), baseline({.max_items = 4})).result);
  EXPECT_EQ(
      evaluate_on(closure, f.document, operations({f.call}), baseline({.max_items = 3})).error(),
      ITEM_LIMIT);
  // A lone closure's fixpoint skips the pipeline's check, not its own.
  const auto fixpoint = input().fixpoint(input().closure()).expression;
  // From `call` the transitive selection holds seven operations, one more than this limit.
  EXPECT_EQ(
      evaluate_on(fixpoint, f.document, operations({f.call}), baseline({.max_items = 6})).error(),
      ITEM_LIMIT);
}

TEST(ReachableTest, SelectsWhatControlCanReach) {
  const ControlFlowModule f = control_flow_module();
  // Unlike closure, reachable goes all the way in one stage: from `call` it enters @callee and,
  // through its call, @leaf. It lists bodies without the functions that own them. From `br` it
  // takes only the target block, plus `constant`, which `add` reads; `call`, earlier in the block
  // of `br`, stays out. Without a registry the input comes back with nothing followed, not even
  // the operands of `add`, unless `strict` turns that into an error. The error then names `add`,
  // first in the input though later in the arena than `call`.
  const WalkCase cases[] = {
      {.name = "cf.br: the operations of its target block and what they read",
       .query = input().reachable(),
       .from = {f.br},
       .expected = {f.constant, f.br, f.add, f.main_return}},
      {.name = "a call: the callee's body, not the callee",
       .query = input().reachable(),
       .from = {f.call},
       .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return, f.call}},
      {.name = "cf.cond_br: both targets",
       .query = input().reachable(),
       .from = {f.cond_br},
       .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return, f.constant,
                    f.cond_br, f.call, f.br, f.add, f.main_return}},
      {.name = "a function: its whole body",
       .query = input().reachable(),
       .from = {f.main},
       .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return, f.main,
                    f.constant, f.cond_br, f.call, f.br, f.add, f.main_return}},
      {.name = "the empty registry: the input, once each, in arena order",
       .query = input().reachable(),
       .from = {f.add, f.call, f.module, f.call},
       .expected = {f.module, f.call, f.add},
       .limits = {}},
      {.name = "strict under the empty registry",
       .query = input().reachable(),
       .from = {f.add, f.call},
       .expected = {},
       .error = "reachable cannot determine reference semantics for `arith.addi`; load the "
                "appropriate registry",
       .limits = {.strict = true}},
      {.name = "a call of a function without a body",
       .query = input().reachable(),
       .from = {f.ext_call},
       .expected = {},
       .error = "reachable cannot inspect external callee `@ext` without a body"},
      {.name = "an empty stream", .query = input().reachable(), .from = {}, .expected = {}},
  };
  for (const WalkCase& c : cases) {
    check(c, f.document);
  }
}

// In a file without a module, MLIR reads the top level as the body of a
// module around it: calls reach the top-level functions just as they reach
// a module's.
TEST(TransitiveTraversalTest, CallsReachTopLevelFunctions) {
  // The same functions twice, once inside a module and once at the top level. The second has no
  // enclosing operation to serve as the symbol table for its calls.
  const ControlFlowModule nested = control_flow_module();
  const ControlFlowModule top = control_flow_top_level();
  using Cases = std::vector<WalkCase>;
  // A function of the module and not a fixed table, because operation handles belong to one
  // document: the expectations have to be built anew from the handles of each module.
  const auto cases = [](const ControlFlowModule& f) {
    return Cases{
        {.name = "closure of a call",
         .query = input().closure(),
         .from = {f.call},
         .expected = {f.callee, f.callee_call, f.callee_return, f.call}},
        {.name = "transitive closure of a call",
         .query = input().fixpoint(input().closure()),
         .from = {f.call},
         .expected = {f.leaf, f.leaf_constant, f.leaf_return, f.callee, f.callee_call,
                      f.callee_return, f.call}},
        {.name = "reachable from a call",
         .query = input().reachable(),
         .from = {f.call},
         .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return, f.call}},
        {.name = "reachable from a function",
         .query = input().reachable(),
         .from = {f.main},
         .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return, f.main,
                      f.constant, f.cond_br, f.call, f.br, f.add, f.main_return}},
        {.name = "a call of a declaration",
         .query = input().reachable(),
         .from = {f.ext_call},
         .expected = {},
         .error = "reachable cannot inspect external callee `@ext` without a body"},
    };
  };
  // The pairs hold pointers, so the modules and their documents are not copied into the list.
  for (const auto& [label, f] :
       {std::pair{"in a module", &nested}, std::pair{"at the top level", &top}}) {
    SCOPED_TRACE(label);
    for (const WalkCase& c : cases(*f)) {
      check(c, f->document);
    }
  }
}

TEST(SliceTest, SelectsTheTransitiveDefinitionsOfOperands) {
  const ControlFlowModule f = control_flow_module();
  // Slice follows operands only. From `callee_return` it reaches `callee_call`, which defines the
  // returned value, but it does not enter the function called; `leaf_constant` is listed only
  // because `leaf_return` is a starting point as well. It also runs without a registry, as it
  // needs to know nothing about what an operation means.
  const WalkCase cases[] = {
      {.name = "a return: its definers, transitively",
       .query = input().slice(),
       .from = {f.main_return},
       .expected = {f.constant, f.add, f.main_return}},
      {.name = "block arguments are passed over",
       .query = input().slice(),
       .from = {f.ext_call},
       .expected = {f.ext_call}},
      {.name = "no registry is needed",
       .query = input().slice(),
       .from = {f.callee_return, f.leaf_return},
       .expected = {f.leaf_constant, f.leaf_return, f.callee_call, f.callee_return},
       .limits = {}},
      {.name = "an empty stream", .query = input().slice(), .from = {}, .expected = {}},
  };
  for (const WalkCase& c : cases) {
    check(c, f.document);
  }
}

// Erased operations stay selected but are not listed: the result holds live
// operations only.
TEST(TransitiveTraversalTest, ErasedOperationsAreNotListed) {
  ControlFlowModule f = control_flow_module();
  // Clears the live flag alone: operands still refer to the constant, so the walks go on meeting
  // it.
  f.document.operation_live[f.constant.index.index()] = 0;
  EXPECT_EQ(
      evaluate_on(input().slice().expression, f.document, operations({f.main_return})).output(),
      operations({f.add, f.main_return}));
  // Here the erased operation is also one of the inputs. It is dropped all the same, and the walk
  // from `br` goes on without an error.
  EXPECT_EQ(evaluate_on(input().reachable().expression, f.document, operations({f.constant, f.br}),
                        baseline())
                .output(),
            operations({f.br, f.add, f.main_return}));
}

TEST(TransitiveTraversalTest, StagesTakeOperationsUnderTheirNames) {
  const ControlFlowModule f = control_flow_module();
  // Only the first pair spells out its type; the braced ones after it take theirs from it.
  for (const auto& [stage, name] : {std::pair<Stage, const char*>{Stage::Closure{}, "closure"},
                                    {Stage::Reachable{}, "reachable"},
                                    {Stage::Slice{}, "slice"}}) {
    EXPECT_EQ(evaluate_on(m::pipeline(stage), f.document, values({"x"})).error(),
              std::string(name) + " requires operations, but the current stream contains values");
  }
  // The fixpoint of a lone closure reports under the name of the closure inside it, not as
  // "fixpoint".
  EXPECT_EQ(evaluate_on(input().fixpoint(input().closure()).expression, f.document, values({"x"}))
                .error(),
            "closure requires operations, but the current stream contains values");
}

// ---- Refusals ------------------------------------------------------------------

std::expected<void, representation::CompactError> parse_nothing(
    parser::custom::DialectParser& /*parser*/) {
  // Succeeds without reading anything: the probes below are put together with DocumentBuilder, so
  // `test.use_symbol` is not parsed from text.
  return {};
}

// A registry that says `test.use_symbol` references a symbol, with no
// call-target attribute to resolve it through.
const dialect::DialectRegistry& symbol_registry() {
  // Static storage lets the descriptors outlive each use of the registry created from them.
  static constexpr std::array<dialect::OperationDescriptor, 1> DESCRIPTORS = [] {
    dialect::OperationDescriptor descriptor;
    descriptor.name = "test.use_symbol";
    // Any number of operands and results is accepted, so that a probe is refused for its symbol or
    // successor and not for its shape.
    descriptor.operands = dialect::Arity::any();
    descriptor.results = dialect::Arity::any();
    descriptor.parse = parse_nothing;
    // This flag, with no call-target attribute named for the operation, is what leads to the "does
    // not yet support symbol references" refusals.
    descriptor.references_symbol = true;
    return std::array{descriptor};
  }();
  // Built on the first call and kept until the program ends, so that the cases and limits below
  // can hold a plain pointer to it.
  static const dialect::DialectRegistry registry = dialect::DialectRegistry::create(DESCRIPTORS);
  return registry;
}

// The baseline registry, and `test.invoke` whose call target is `target`.
const dialect::DialectRegistry& invoke_registry() {
  // Starts from the baseline so that `func.call` and the other baseline operations keep their
  // meaning next to `test.invoke`. Like the registry above, it is built once and may be pointed
  // to.
  static const dialect::DialectRegistry registry = [] {
    const std::array<dialect::ShapeEntry, 1> shapes{
        dialect::ShapeEntry{"test.invoke", dialect::OperationShape::VariadicOperands}};
    return dialect::DialectRegistry::baseline()
        .extend_operation_shapes(shapes)
        .value()
        .with_call_target_attributes({{"test.invoke", "target"}});
  }();
  return registry;
}

// A module holding @f(%arg: i32) with an entry block, filled by `fill`, and
// a block ^bb1 holding a return; `fill` answers the operation to start from.
struct Probe {
  // The document is owned here; `from` is a handle that means something only together with it.
  semantic::Document document;
  OperationId from;
};

struct ProbeParts {
  // A reference to the builder inside `probe`, so these parts are usable only while `fill` runs
  // and must not be kept.
  DocumentBuilder& b;
  semantic::BlockId entry;
  semantic::BlockId other;
  semantic::TypeId i32;
};

// The blocks are added in a fixed order: the module body, the entry block, then ^bb1. They get the
// indices 0, 1 and 2, and a test below that damages `blocks[1]` relies on that being the entry
// block. Keep the order when adding blocks.
template <typename Fill>
Probe probe(Fill&& fill) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const OperationId module = b.root("builtin.module", OpParts().regions(1));
  const semantic::BlockId body = b.add_block(b.region(module));
  const OperationId f =
      b.append(body, "func.func",
               OpParts()
                   .attribute("sym_name", b.string_attribute("f"))
                   .attribute("function_type", b.type_attribute(b.function_type({i32}, {})))
                   .regions(1));
  const semantic::BlockId entry = b.add_block(b.region(f), {i32});
  const semantic::BlockId other = b.add_block(b.region(f), {}, "bb1");
  // Appended before `fill` runs, so the return in ^bb1 precedes the probe's operation in the arena
  // even though its block comes later.
  b.append(other, "func.return");
  // Must run before `finish`, which consumes the builder. `fill` has to return an operation that
  // it appended through the same builder.
  const OperationId from = fill(ProbeParts{b, entry, other, i32});
  return {std::move(b).finish(), from};
}

// The reference points to a diagnostic, which must be recorded in the same builder as the
// operation that uses the reference.
semantic::ValueReference unresolved(DocumentBuilder& b) {
  return semantic::ValueReference::unresolved(b.diagnostic("use of undefined value"));
}

// One damaged or unsupported operation and the answer of each of the three stages to it. An error
// is given as its full text, so the wording and the name of the operation in it are tested as
// well.
struct RefusalCase {
  const char* name;
  Probe probe;
  // Closure, reachable and slice from `probe.from`; none where the walk
  // succeeds.
  std::optional<std::string> closure;
  std::optional<std::string> reachable;
  // Left out where slice succeeds, which it does for faults in callees, symbols and successors: it
  // looks at operands only.
  std::optional<std::string> slice = std::nullopt;
  const dialect::DialectRegistry* registry = &dialect::DialectRegistry::baseline();
};

std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> cases;
  // Takes each case by value and moves it into the vector, which spares copying the documents as
  // an initializer list would.
  const auto add = [&](RefusalCase c) { cases.push_back(std::move(c)); };
  // Closure has a wording of its own for `func.call` and another for call-like operations in
  // general, as the `test.invoke` cases show. Reachable uses one wording for both.
  add({.name = "a func.call without a callee",
       .probe = probe([](ProbeParts p) { return p.b.append(p.entry, "func.call"); }),
       .closure = "closure encountered a func.call without a callee",
       .reachable = "reachable encountered `func.call` without call-target attribute `callee`"});
  add({.name = "a func.call of nothing",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "func.call",
                           OpParts().attribute("callee", p.b.symbol_attribute({"nowhere"})));
       }),
       .closure = "closure could not resolve func.call callee `@nowhere` in an enclosing symbol "
                  "table",
       .reachable = "reachable could not resolve callee `@nowhere`"});
  add({.name = "a call-like operation without its call-target attribute",
       .probe = probe([](ProbeParts p) { return p.b.append(p.entry, "test.invoke"); }),
       .closure = "closure encountered `test.invoke` without call-target attribute `target`",
       .reachable = "reachable encountered `test.invoke` without call-target attribute `target`",
       .registry = &invoke_registry()});
  add({.name = "a call-like operation of nothing",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "test.invoke",
                           OpParts().attribute("target", p.b.symbol_attribute({"nowhere"})));
       }),
       .closure = "closure could not resolve `test.invoke` target `@nowhere` in an enclosing "
                  "symbol table",
       .reachable = "reachable could not resolve callee `@nowhere`",
       .registry = &invoke_registry()});
  // Closure refuses a branch that it cannot follow, whereas reachable accepts the operation and
  // goes no further through it. The next two cases show the same difference.
  add({.name = "cf.br without a successor",
       .probe = probe([](ProbeParts p) { return p.b.append(p.entry, "cf.br"); }),
       .closure = "closure encountered cf.br without a successor",
       .reachable = std::nullopt});
  add({.name = "cf.br to a label that did not resolve",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "cf.br",
                           OpParts().unresolved_successor(p.b.diagnostic("undefined block")));
       }),
       .closure = "closure encountered an invalid successor target on `cf.br`",
       .reachable = std::nullopt});
  // The first target resolves, but closure does not settle for the part it could follow: one bad
  // successor fails the walk.
  add({.name = "cf.cond_br with one target that did not resolve",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "cf.cond_br",
                           OpParts()
                               .operands({p.b.argument(p.entry)})
                               .successor(p.other)
                               .unresolved_successor(p.b.diagnostic("undefined block")));
       }),
       .closure = "closure encountered an invalid successor target on `cf.cond_br`",
       .reachable = std::nullopt});
  // Here reachable refuses too, unlike for a faulty `cf.br`: the successor is intact, but neither
  // walk knows what it means on this operation.
  add({.name = "a successor on an operation other than cf.br and cf.cond_br",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "func.return", OpParts().successor(p.other));
       }),
       .closure = "closure does not yet support successor references on `func.return`",
       .reachable = "reachable does not yet support successor references on `func.return`"});
  add({.name = "a symbol reference without a call-target attribute",
       .probe = probe([](ProbeParts p) { return p.b.append(p.entry, "test.use_symbol"); }),
       .closure = "closure does not yet support symbol references on `test.use_symbol`",
       .reachable = "reachable does not yet support symbol references on `test.use_symbol`",
       .registry = &symbol_registry()});
  // The first operand is sound and the second is not, so all operands have to be looked at. Only
  // closure names the operation in its error.
  add({.name = "an operand that did not resolve",
       .probe = probe([](ProbeParts p) {
         return p.b.append(
             p.entry, "arith.addi",
             OpParts().operands({p.b.argument(p.entry), unresolved(p.b)}).results({p.i32}));
       }),
       .closure = "closure encountered an invalid SSA operand on `arith.addi`",
       .reachable = "reachable encountered an invalid SSA operand",
       .slice = "slice encountered an invalid SSA operand"});
  // The baseline registry knows `arith.addi`, but the operation was kept as text, so its operands
  // are unknown. Closure reports it as unregistered, reachable passes over it because `strict` is
  // not set, and slice asks for parsed operands.
  add({.name = "an unparsed operation",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "arith.addi", OpParts().unparsed_text("arith.addi %0, %1"));
       }),
       .closure = "closure cannot determine reference semantics for unregistered operation "
                  "`arith.addi`",
       .reachable = std::nullopt,
       .slice = "slice requires parsed SSA operands; load the appropriate registry"});
  // The checks run in a fixed order; these operations break several rules.
  add({.name = "a call without callee, with a successor and a bad operand",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "func.call",
                           OpParts().operands({unresolved(p.b)}).successor(p.other));
       }),
       .closure = "closure encountered a func.call without a callee",
       .reachable = "reachable encountered `func.call` without call-target attribute `callee`",
       .slice = "slice encountered an invalid SSA operand"});
  // Both walks look at successors before operands. Slice does not look at successors at all and so
  // reports the operand.
  add({.name = "a successor and a bad operand",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "func.return",
                           OpParts().operands({unresolved(p.b)}).successor(p.other));
       }),
       .closure = "closure does not yet support successor references on `func.return`",
       .reachable = "reachable does not yet support successor references on `func.return`",
       .slice = "slice encountered an invalid SSA operand"});
  // The two walks differ in order: closure tests successors before the symbol reference, reachable
  // the symbol reference first. Swapping the checks in either one would change which message the
  // user gets.
  add({.name = "a symbol reference with a successor",
       .probe = probe([](ProbeParts p) {
         return p.b.append(p.entry, "test.use_symbol", OpParts().successor(p.other));
       }),
       .closure = "closure does not yet support successor references on `test.use_symbol`",
       .reachable = "reachable does not yet support symbol references on `test.use_symbol`",
       .registry = &symbol_registry()});
  return cases;
}

TEST(TransitiveTraversalTest, RefusalsAndTheirOrder) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    // Only the registry is set. `strict` stays at its default, which is why reachable can pass
    // over an operation that it cannot interpret.
    const Limits limits{.registry = c.registry};
    // Runs one stage from the probe's operation. A missing error means that the stage must
    // succeed; what it then selects is not compared here.
    const auto expect = [&](const builder::OpQuery& query,
                            const std::optional<std::string>& error) {
      const Outcome run =
          evaluate_on(query.expression, c.probe.document, operations({c.probe.from}), limits);
      if (error) {
        EXPECT_EQ(run.error(), *error);
      } else {
        EXPECT_TRUE(run.result) << run.error();
      }
    };
    expect(input().closure(), c.closure);
    expect(input().reachable(), c.reachable);
    expect(input().slice(), c.slice);
  }
}

TEST(TransitiveTraversalTest, BrokenLinksAreRefusedOrPassedOver) {
  // A block argument whose block names a region beyond the arena.
  Probe broken = probe([](ProbeParts p) {
    return p.b.append(
        p.entry, "arith.addi",
        OpParts().operands({p.b.argument(p.entry), p.b.argument(p.entry)}).results({p.i32}));
  });
  // Block 1 is the entry block whose argument both operands use. Closure has to go from the
  // argument to the operation owning its region, and that path now breaks. Reachable has no need
  // of the owner and yields the operation itself.
  broken.document.blocks[1].parent.index = semantic::RegionIndex(999);
  const auto run = [&](const builder::OpQuery& query) {
    return evaluate_on(query.expression, broken.document, operations({broken.from}), baseline());
  };
  EXPECT_EQ(run(input().closure()).error(),
            "closure could not resolve the owning scope for a block argument on `arith.addi`");
  EXPECT_EQ(run(input().reachable()).output(), operations({broken.from}));

  // A successor list outside its pool.
  Probe unreadable = probe([](ProbeParts p) {
    return p.b.append(p.entry, "cf.cond_br",
                      OpParts().operands({p.b.argument(p.entry)}).successor(p.other));
  });
  // Moves the start of the list past the end of the successor pool. Closure then treats the branch
  // as having no successors, and reachable does not follow it.
  unreadable.document.operations[unreadable.from.index.index()].successors.start = 1'000'000;
  EXPECT_EQ(evaluate_on(input().closure().expression, unreadable.document,
                        operations({unreadable.from}), baseline())
                .error(),
            "closure encountered cf.cond_br without successors");
  EXPECT_EQ(evaluate_on(input().reachable().expression, unreadable.document,
                        operations({unreadable.from}), baseline())
                .output(),
            operations({unreadable.from}));

  // A handle whose operation was erased names no operation.
  const ControlFlowModule f = control_flow_module();
  // The document is left alone and only the handle altered: its index still names `add`, but the
  // generation no longer fits. The traversals must not mistake it for the operation now in that
  // slot.
  OperationId stale = f.add;
  ++stale.generation;
  EXPECT_EQ(evaluate_on(input().closure().expression, f.document, operations({stale}), baseline())
                .error(),
            "closure cannot determine reference semantics for unregistered operation "
            "`<invalid operation>`");
  EXPECT_EQ(evaluate_on(input().reachable().expression, f.document, operations({stale}),
                        baseline({.strict = true}))
                .error(),
            "reachable cannot determine reference semantics for `<invalid operation>`; load the "
            "appropriate registry");
  // Slice gives no error for such a handle. It selects nothing further, and the handle itself is
  // not listed.
  EXPECT_EQ(evaluate_on(input().slice().expression, f.document, operations({stale})).output(),
            operations({}));
}

// A call-like operation finds its callee through `callee` when it has no
// attribute of its own call-target name; a generic-form call keeps its
// callee among the properties.
TEST(TransitiveTraversalTest, CallTargetsFallBackToCalleeAndToProperties) {
  // Builds a probe that calls @f from inside @f, with the target under `callee`, either as a
  // property or as an attribute.
  const auto callee_of = [](const char* name, bool property) {
    return probe([=](ProbeParts p) {
      const semantic::AttributeId target = p.b.symbol_attribute({"f"});
      return p.b.append(
          p.entry, name,
          property ? OpParts().property("callee", target) : OpParts().attribute("callee", target));
    });
  };
  // This registry extends the baseline, so one set of limits serves both `test.invoke` and
  // `func.call`.
  const Limits limits{.registry = &invoke_registry()};
  for (const auto& [name, property] :
       {std::pair{"test.invoke", false}, {"test.invoke", true}, {"func.call", true}}) {
    SCOPED_TRACE(name);
    const Probe call = callee_of(name, property);
    // @f and its body: its entry block holds the call, ^bb1 a return.
    const Outcome run =
        evaluate_on(input().closure().expression, call.document, operations({call.from}), limits);
    ASSERT_TRUE(run.result) << run.error();
    // The call is both the starting point and part of the body of @f, and it is counted once: the
    // function, the call and the return.
    EXPECT_EQ(std::get<QueryOutput::Operations>(run.output().value).items.size(), 3U);
  }
}

// A cf.br that does not fit its schema (it has an operand) is no branch to
// follow; its operand still is.
TEST(TransitiveTraversalTest, ABranchOutsideItsSchemaIsNotFollowed) {
  // Declared outside the lambda, which assigns it while the probe is being built, because the
  // expected output needs this handle as well as the one the probe returns.
  OperationId constant;
  const Probe odd = probe([&](ProbeParts p) {
    constant =
        p.b.append(p.entry, "arith.constant",
                   OpParts().attribute("value", p.b.integer_attribute(1, p.i32)).results({p.i32}));
    return p.b.append(p.entry, "cf.br",
                      OpParts().operands({p.b.result(constant)}).successor(p.other));
  });
  // Had the branch been followed, closure would have added @f with its whole body, including the
  // return in ^bb1. Only the definer of the operand and the branch itself are selected.
  EXPECT_EQ(
      evaluate_on(input().closure().expression, odd.document, operations({odd.from}), baseline())
          .output(),
      operations({constant, odd.from}));
}

}  // namespace
}  // namespace kavrel::query
