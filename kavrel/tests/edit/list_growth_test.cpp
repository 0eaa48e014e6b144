// Many inserts and erases in one block within one edit keep the operation
// list pool in proportion to the lists it holds: the list the editor
// appended last is put anew in its own place rather than copied once more,
// so n inserts do not leave n^2 / 2 dead entries that every later edit
// copies. Counted in pool entries, and the lists still read right.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockId;
using semantic::OperationId;
using semantic::OperationSpec;
using semantic::edit::BlockPosition;
using semantic::edit::DocumentEditor;
using semantic::edit::RootPosition;

constexpr std::size_t INSERTS = 2'000;

// Two functions: the entry blocks of f (four operations) and g (one).
const std::string TWO_FUNCTIONS =
    std::string(ADDS_FUNCTION) + R"("func.func"() <{function_type = () -> (), sym_name = "g"}> ({
^bb0:
  "func.return"() : () -> ()
}) : () -> ()
)";

OperationSpec named(std::size_t number) {
  return {"t.op" + std::to_string(number), {}, {}, type_spec("() -> ()"), {}, {}};
}

BlockId block_of(const Document& document, std::string_view name, std::size_t nth = 0) {
  return *document.operation(operation_named(document, name, nth))->parent;
}

std::vector<OperationId> listed(const Document& document, const BlockId& block) {
  const auto operations = document.block_operations(block);
  return operations ? std::vector<OperationId>(operations->begin(), operations->end())
                    : std::vector<OperationId>{};
}

struct Case {
  std::string_view name;
  // Inserts at the front of f's entry block (or of g's, every other one
  // when alternating; or of the root list), erasing every third inserted
  // operation again when asked.
  bool alternate;
  bool erase_some;
};

TEST(EditListGrowthTest, InsertsIntoOneBlockLeaveNoDeadCopies) {
  const Case cases[] = {
      {"inserts at the front of one block", false, false},
      {"inserts alternating between two blocks", true, false},
      {"inserts and erases in one block", false, true},
      {"inserts at the root", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool at_root = c.name == "inserts at the root";
    Document document = lower_text(TWO_FUNCTIONS);
    const BlockId f = block_of(document, "t.add");
    const BlockId g = block_of(document, "func.return", 1);
    ASSERT_NE(f, g);
    const std::size_t pool_before = document.operation_id_pool.size();
    // What each list must read after the edit.
    std::vector<OperationId> expected_f = listed(document, f);
    std::vector<OperationId> expected_g = listed(document, g);
    std::vector<OperationId> expected_root(document.root_operations().begin(),
                                           document.root_operations().end());
    DocumentEditor editor = open_editor(document);
    for (std::size_t i = 0; i < INSERTS; ++i) {
      const bool into_g = c.alternate && i % 2 == 1;
      std::expected<OperationId, semantic::EditError> made =
          at_root ? editor.insert(RootPosition{0}, named(i))
                  : editor.insert(BlockPosition{into_g ? g : f, 0}, named(i));
      ASSERT_TRUE(made) << error_text(made);
      std::vector<OperationId>& expected = at_root ? expected_root : into_g ? expected_g : expected_f;
      if (c.erase_some && i % 3 == 2) {
        ASSERT_TRUE(editor.erase(*made));
        continue;
      }
      expected.insert(expected.begin(), *made);
    }
    ASSERT_TRUE(std::move(editor).commit());
    EXPECT_EQ(listed(document, f), expected_f);
    EXPECT_EQ(listed(document, g), expected_g);
    EXPECT_EQ(std::vector<OperationId>(document.root_operations().begin(),
                                       document.root_operations().end()),
              expected_root);
    // Without dead copies the pool holds the lists themselves (and the
    // lists of the document before). Turning to another block appends
    // that block's list anew, so the alternating case only checks the
    // lists.
    if (!c.alternate) {
      const std::size_t lists = expected_f.size() + expected_g.size() + expected_root.size();
      EXPECT_LE(document.operation_id_pool.size(), pool_before + lists);
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
