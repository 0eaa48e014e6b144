// Random documents kept with the syntax of their own canonical text, whose
// blocks and arguments carry the labels and names that text gives them:
// the names of the source are then the printer's own, so whatever set of
// operations and blocks is marked changed, the preserved output must be the
// canonical text again, byte for byte (compact), and with root operations
// changed also in the multiline layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "printer/document_print_support.hpp"
#include "printer/preserving_support.hpp"
#include "printer/random_document.hpp"
#include "printer/value_numbering.hpp"
#include "verify/retained_syntax_fixture.hpp"

namespace kavrel::testing {
namespace {

// Gives each block the label and argument names that canonical output
// writes for it: a label where that output shows its header, and where a
// branch names the block.
void name_as_printed(semantic::Document& document) {
  const printer::ValueNumbering numbering(document);
  std::unordered_set<semantic::BlockId> targets;
  for (const semantic::Successor& successor : document.successor_pool.entries()) {
    targets.insert(successor.target);
  }
  for (const semantic::Region& region : document.regions) {
    const auto blocks = region.blocks(document);
    for (std::size_t i = 0; blocks && i < blocks->size(); ++i) {
      const semantic::BlockId id = (*blocks)[i];
      semantic::Block& block = document.blocks.at(id.index.index());
      const auto arguments = *document.type_id_pool.list(block.arguments);
      const bool header = i != 0 || !arguments.empty() || targets.contains(id) ||
                          document.operation_id_pool.list(block.operations)->empty();
      block.label.reset();
      if (header) {
        block.label = checked(document.intern_string("bb" + std::to_string(*numbering.block(id))));
      }
      std::vector<std::string> names;
      for (std::uint32_t a = 0; a < arguments.size(); ++a) {
        names.push_back("v" + std::to_string(*numbering.argument({id, a})));
      }
      name_arguments(document, id, names);
    }
  }
}

struct Changeable {
  std::vector<semantic::OperationId> operations;
  std::vector<semantic::OperationId> roots;
  // Blocks with operations: a block without any has no range to replace.
  std::vector<semantic::BlockId> blocks;
};

Changeable changeable(const semantic::Document& document) {
  Changeable c;
  for (const semantic::OperationId& id : document.live_operations()) {
    c.operations.push_back(id);
  }
  for (const semantic::OperationId& id : document.root_operations()) {
    c.roots.push_back(id);
  }
  for (std::uint32_t b = 0; b < document.blocks.size(); ++b) {
    if (!document.operation_id_pool.list(document.blocks[b].operations)->empty()) {
      c.blocks.push_back({document.identity_value, semantic::BlockIndex(b)});
    }
  }
  return c;
}

template <typename T>
void mark_some(const std::vector<T>& items, std::unordered_set<T>& marks, std::mt19937& random,
               int one_in) {
  for (const T& item : items) {
    if (std::uniform_int_distribution<int>(0, one_in - 1)(random) == 0) {
      marks.insert(item);
    }
  }
}

// Long texts are shown from where they differ.
void expect_same(const std::string& output, const std::string& expected) {
  const auto differ = std::ranges::mismatch(output, expected);
  const auto at = static_cast<std::size_t>(differ.in1 - output.begin());
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_EQ(output.substr(at, 160), expected.substr(std::min(at, expected.size()), 160))
      << "from byte " << at;
}

// Seeds [first, last], in several tests that run in parallel.
void expect_changed_parts_print_as_the_source_did(unsigned first, unsigned last) {
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE(seed);
    semantic::Document document = RandomDocument(seed).build(6);
    name_as_printed(document);
    const std::string compact = canonical_text(document, false);
    ASSERT_EQ(parse_findings(compact), "");
    retain_syntax(document, compact, semantic::RetentionMode::Hybrid);
    const Changeable c = changeable(document);
    std::mt19937 random(seed);
    for (int round = 0; round < 4; ++round) {
      document.dirty_operations.clear();
      document.dirty_blocks.clear();
      mark_some(c.operations, document.dirty_operations, random, 1 + round);
      mark_some(c.blocks, document.dirty_blocks, random, 1 + 2 * round);
      const auto plan = printer::preserving_plan(document, false);
      ASSERT_TRUE(plan.has_value()) << printer::to_string(plan.error());
      EXPECT_EQ(plan->empty(), document.dirty_operations.empty() && document.dirty_blocks.empty());
      expect_same(preserved_text(document, false), compact);
    }
  }
}

TEST(PreservingRandomTest, ChangedPartsPrintAsTheSourceDid1) {
  expect_changed_parts_print_as_the_source_did(1, 8);
}

TEST(PreservingRandomTest, ChangedPartsPrintAsTheSourceDid2) {
  expect_changed_parts_print_as_the_source_did(9, 16);
}

TEST(PreservingRandomTest, ChangedPartsPrintAsTheSourceDid3) {
  expect_changed_parts_print_as_the_source_did(17, 24);
}

TEST(PreservingRandomTest, ChangedRootsPrintAsTheSourceDidInLines) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    semantic::Document document = RandomDocument(seed).build(6);
    name_as_printed(document);
    const std::string multiline = canonical_text(document, true);
    retain_syntax(document, multiline, semantic::RetentionMode::Hybrid);
    std::mt19937 random(seed);
    mark_some(changeable(document).roots, document.dirty_operations, random, 2);
    expect_same(preserved_text(document, true), multiline);
  }
}

}  // namespace
}  // namespace kavrel::testing
