// Memory that runs out anywhere inside an edit: each allocation of the edit
// fails in turn, and after every failure the document keeps its canonical
// text, revision and live operations, its analysis caches and the stamp
// allocator of its family stay usable, and the same edit then commits to
// the same result as on a document that never saw a failure.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "edit/edit_commands.hpp"
#include "edit_fixture.hpp"
#include "support/counting_allocator.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockArgument;
using semantic::OperationResult;
namespace edit = semantic::edit;

using Commands = std::function<std::vector<edit::EditCommand>(const Document&)>;

struct Case {
  const char* name;
  Commands commands;
};

semantic::OperationSpec spec_of(std::string name, const Document& d) {
  return {std::move(name),
          {OperationResult{operation_named(d, "t.def"), 0}},
          {type_spec("tensor<2xi64>")},
          type_spec("(i32) -> tensor<2xi64>"),
          {attribute_spec("tag", "\"new\"")},
          {}};
}

const Case CASES[] = {
    {.name = "insert into a block",
     .commands = [](const Document& d) -> std::vector<edit::EditCommand> {
       const semantic::BlockId entry = *d.operation(operation_named(d, "t.def"))->parent;
       return {edit::InsertCommand{edit::BlockPosition{entry, 1}, spec_of("t.new", d)}};
     }},
    {.name = "set attribute and property",
     .commands = [](const Document& d) -> std::vector<edit::EditCommand> {
       const auto root = operation_named(d, "t.root");
       return {
           edit::SetNamedValueCommand{root, attribute_spec("a", "[1, 2, \"three\"]")},
           edit::SetNamedValueCommand{root, attribute_spec("q", "dense<1> : vector<4xi8>"), true}};
     }},
    {.name = "rewire, replace uses, erase and compact",
     .commands = [](const Document& d) -> std::vector<edit::EditCommand> {
       const auto def = operation_named(d, "t.def");
       const auto other = operation_named(d, "t.other");
       const auto branch = operation_named(d, "cf.br");
       const semantic::BlockId entry = *d.operation(def)->parent;
       return {edit::RewireSuccessorArgumentCommand{branch, 0, 0, BlockArgument{entry, 0}},
               edit::ReplaceAllUsesCommand{OperationResult{other, 0}, BlockArgument{entry, 0}},
               edit::EraseCommand{def}, edit::CompactPoolsCommand{}};
     }},
    {.name = "replace result types and remove names",
     .commands = [](const Document& d) -> std::vector<edit::EditCommand> {
       const auto other = operation_named(d, "t.other");
       const auto root = operation_named(d, "t.root");
       return {edit::ReplaceResultTypesCommand{other, {type_spec("i64")}},
               edit::RemoveNamedValueCommand{root, "a"},
               edit::RemoveNamedValueCommand{root, "p", true}};
     }},
};

// Fills the analysis caches, so that every edit copies them, and proves
// that their locks are usable: a poisoned one would stop the process here.
void ask_analyses(const Document& d) {
  const auto function = operation_named(d, "func.func");
  const auto call = operation_named(d, "func.call");
  const auto& registry = dialect::DialectRegistry::baseline();
  EXPECT_EQ(d.lookup_symbol(call, "@f", registry), function);
  EXPECT_TRUE(d.symbol_index_diagnostics(registry).empty());
  const semantic::BlockId entry = *d.operation(call)->parent;
  EXPECT_TRUE(d.dominates(BlockArgument{entry, 0}, call, registry));
  EXPECT_FALSE(d.uses(BlockArgument{entry, 0}).empty());
}

TEST(EditAllocationFailureTest, EveryFailedAllocationLeavesTheDocumentWholeAndUsable) {
  if (KAVREL_TEST_SANITIZED) {
    GTEST_SKIP() << "the sanitizer owns operator new";
  }
  const auto& registry = dialect::DialectRegistry::baseline();
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Document expected = lower_text(BRANCHING_MODULE);
    ASSERT_TRUE(edit::run_edit(expected, registry, c.commands(expected)));

    Document document = lower_text(BRANCHING_MODULE);
    ask_analyses(document);
    const Snapshot before(document);
    const std::vector<edit::EditCommand> commands = c.commands(document);
    std::size_t failures = 0;
    for (std::size_t nth = 1;; ++nth) {
      std::expected<std::vector<edit::CommandOutput>, semantic::EditError> result;
      bool threw = false;
      bool reached = false;
      try {
        reached = fails_at_allocation(
            nth, [&] { result = edit::run_edit(document, registry, commands); });
      } catch (const std::bad_alloc&) {
        threw = reached = true;
      }
      if (!reached) {
        // The edit ran to its end without meeting the failure.
        ASSERT_TRUE(result) << error_text(result);
        break;
      }
      ++failures;
      ASSERT_TRUE(threw || !result) << "allocation " << nth;
      ASSERT_EQ(Snapshot(document), before) << "allocation " << nth;
      ask_analyses(document);
    }
    EXPECT_GT(failures, 10u);
    EXPECT_EQ(document.revision, before.revision + 1);
    EXPECT_EQ(canonical(document), canonical(expected));
    ask_analyses(document);
  }
}

}  // namespace
}  // namespace kavrel::testing
