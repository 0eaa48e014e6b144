// Every kind of command, once as the failing last command of a transaction
// and once in a transaction whose commit fails verification: the document
// keeps its canonical text byte for byte, its revision and its handles.

#include <gtest/gtest.h>

#include <functional>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockArgument;
using semantic::EditError;
using semantic::OperationResult;
using semantic::edit::BlockPosition;
using semantic::edit::DocumentEditor;
using semantic::edit::RootPosition;

// Finds the operations and blocks that the commands name, before an editor changes anything. A
// block is reached through an operation inside it: entry is the block of t.def, exit the block of
// func.return. Both operations have to be present and stand in a block, since the lookup and the
// parent are followed without a check.
struct Handles {
  explicit Handles(const Document& d)
      : function(operation_named(d, "func.func")),
        def(operation_named(d, "t.def")),
        other(operation_named(d, "t.other")),
        constant(operation_named(d, "arith.constant")),
        call(operation_named(d, "func.call")),
        branch(operation_named(d, "cf.br")),
        terminator(operation_named(d, "func.return")),
        root(operation_named(d, "t.root")),
        entry(*d.operation(def)->parent),
        exit(*d.operation(terminator)->parent) {}
  // Members are initialized in the order of their declaration, and entry and exit read def and
  // terminator, so the operation ids have to stay declared before the block ids.
  semantic::OperationId function, def, other, constant, call, branch, terminator, root;
  semantic::BlockId entry, exit;
};

using Transaction = std::function<std::expected<void, EditError>(DocumentEditor&, const Handles&)>;

// Drops the value of a successful result and passes an error on unchanged, so that commands which
// return something, such as insert, fit the one return type of Transaction.
template <typename T>
std::expected<void, EditError> done(std::expected<T, EditError> result) {
  if (!result) {
    return std::unexpected(result.error());
  }
  return {};
}

// The two transactions differ in where they fail: failing_command has to return an error itself,
// while failing_commit has to succeed as a command and leave a state that the commit then refuses.
struct Case {
  const char* kind;
  Transaction failing_command;
  Transaction failing_commit;
};

semantic::OperationSpec simple(std::string name) {
  return {std::move(name), {}, {}, type_spec("() -> ()"), {}, {}};
}

std::vector<Case> cases() {
  // Takes the handle by value and raises the generation of that copy alone, so the rest of the
  // handle still matches and the ids held in Handles stay usable.
  const auto stale = [](semantic::OperationId id) {
    id.generation += 1000;
    return id;
  };
  return {
      {"insert",
       [](DocumentEditor& e, const Handles&) {
         return done(e.insert(RootPosition{99}, simple("t.x")));
       },
       [](DocumentEditor& e, const Handles& h) {
         // The entry block also holds t.def, so a func.return at index 0 puts a terminator in
         // front of other operations. The insert accepts that; the commit does not.
         return done(e.insert(BlockPosition{h.entry, 0}, simple("func.return")));
       }},
      {"erase", [](DocumentEditor& e, const Handles& h) { return e.erase(h.def); },
       [](DocumentEditor& e, const Handles& h) { return e.erase(h.terminator); }},
      {"rewire_operand",
       [](DocumentEditor& e, const Handles& h) {
         return e.rewire_operand(h.def, 5, BlockArgument{h.entry, 0});
       },
       [](DocumentEditor& e, const Handles& h) {
         // This needs t.other alive, which holds because the test of failing commits erases
         // nothing beforehand. The test of failing commands erases t.other first, so no
         // failing_command may use it.
         return e.rewire_operand(h.def, 0, OperationResult{h.other, 0});
       }},
      {"rewire_successor_argument",
       [](DocumentEditor& e, const Handles& h) {
         return e.rewire_successor_argument(h.branch, 3, 0, BlockArgument{h.entry, 0});
       },
       [](DocumentEditor& e, const Handles& h) {
         return e.rewire_successor_argument(h.branch, 0, 0, BlockArgument{h.exit, 0});
       }},
      {"replace_all_uses",
       [stale](DocumentEditor& e, const Handles& h) {
         return done(
             e.replace_all_uses(OperationResult{stale(h.def), 0}, BlockArgument{h.entry, 0}));
       },
       [](DocumentEditor& e, const Handles& h) {
         return done(e.replace_all_uses(BlockArgument{h.entry, 0}, OperationResult{h.other, 0}));
       }},
      {"set_attribute",
       [](DocumentEditor& e, const Handles& h) {
         // A spelling of another value than the one given.
         return e.set_attribute(h.root, {attribute_value_of("1 : i32"), "a", "1 : i64"});
       },
       [](DocumentEditor& e, const Handles& h) {
         // Read before the property of that name: a callee that names nothing.
         return e.set_attribute(h.call, attribute_spec("callee", "@nowhere"));
       }},
      {"set_property",
       [](DocumentEditor& e, const Handles& h) {
         // The value is well formed but its spelling "((" is not, so the refusal comes from
         // comparing or reading the spelling and not from the value.
         return e.set_property(h.root, {attribute_value_of("1 : i32"), "p", "(("});
       },
       [](DocumentEditor& e, const Handles& h) {
         // Changes the declared type alone; the entry block's arguments and the return keep
         // theirs, and the disagreement is left for verification to find.
         return e.set_property(h.function, attribute_spec("function_type", "(i64) -> i64"));
       }},
      {"remove_attribute",
       [stale](DocumentEditor& e, const Handles& h) {
         return e.remove_attribute(stale(h.root), "a");
       },
       [](DocumentEditor& e, const Handles& h) { return e.remove_attribute(h.constant, "value"); }},
      {"remove_property",
       [](DocumentEditor& e, const Handles& h) {
         // Only the owner differs from a good handle, so what is tested is the refusal of an id
         // that belongs to another document, apart from the stale generation used above.
         semantic::OperationId foreign = h.root;
         foreign.owner = semantic::U128::from_words(7, 7);
         return e.remove_property(foreign, "p");
       },
       [](DocumentEditor& e, const Handles& h) {
         return e.remove_property(h.function, "sym_name");
       }},
      {"replace_result_types",
       [](DocumentEditor& e, const Handles& h) { return e.replace_result_types(h.def, {}); },
       [](DocumentEditor& e, const Handles& h) {
         return e.replace_result_types(h.def, {type_spec("i64")});
       }},
      {"compact_pools",
       [](DocumentEditor& e, const Handles& h) {
         if (auto compacted = e.compact_pools(); !compacted) {
           return done(compacted);
         }
         // Compaction never fails on its own: the command after it does.
         return e.erase(h.function);
       },
       [](DocumentEditor& e, const Handles& h) {
         // The erase makes the document invalid and the compaction then succeeds on it, so the
         // commit is refused after the pools were already rebuilt.
         if (auto erased = e.erase(h.terminator); !erased) {
           return erased;
         }
         return done(e.compact_pools());
       }},
  };
}

// Runs `transaction` on a fresh document of each retention mode for each
// case, after an attribute was set, and expects the commit refused (with
// `commit_error` when given) and the document unchanged.
template <typename Transaction>
void expect_refused_unchanged(std::optional<EditError::Kind> commit_error,
                              Transaction&& transaction) {
  // Commit consumes the editor, so each mode and case starts from its own freshly lowered
  // document, with handles and snapshot taken before the editor is opened.
  for (const RetentionMode mode : {RetentionMode::Semantic, RetentionMode::Hybrid}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.kind);
      Document document = lower_text(BRANCHING_MODULE, mode);
      const Handles h(document);
      const Snapshot before(document);
      DocumentEditor editor = open_editor(document);
      ASSERT_TRUE(editor.set_attribute(h.root, attribute_spec("a", "5 : i32")));
      // An ASSERT that fails inside the callback returns from the callback only, so the commit
      // below is still tried and checked.
      transaction(c, editor, h);
      const auto committed = std::move(editor).commit();
      ASSERT_FALSE(committed);
      // The failing-command test passes no kind, because there the commit only has to be refused;
      // the kind of the error is checked on the command itself.
      if (commit_error) {
        EXPECT_EQ(committed.error().kind(), *commit_error) << error_text(committed);
      }
      EXPECT_EQ(Snapshot(document), before);
    }
  }
}

TEST(EditAtomicityTest, AFailingLastCommandChangesNothing) {
  expect_refused_unchanged(std::nullopt,
                           [](const Case& c, DocumentEditor& editor, const Handles& h) {
                             // Something else changes first, so that the failure meets a changed
                             // copy.
                             ASSERT_TRUE(editor.erase(h.other));
                             const auto failed = c.failing_command(editor, h);
                             ASSERT_FALSE(failed);
                             // SemanticallyInvalid is the kind expected of a commit that fails
                             // verification, so any other kind shows that the command was refused
                             // on its own account.
                             EXPECT_NE(failed.error().kind(), EditError::Kind::SemanticallyInvalid);
                           });
}

TEST(EditAtomicityTest, ACommitFailingVerificationChangesNothing) {
  expect_refused_unchanged(EditError::Kind::SemanticallyInvalid,
                           [](const Case& c, DocumentEditor& editor, const Handles& h) {
                             const auto command = c.failing_commit(editor, h);
                             ASSERT_TRUE(command) << error_text(command);
                           });
}

}  // namespace
}  // namespace kavrel::testing
