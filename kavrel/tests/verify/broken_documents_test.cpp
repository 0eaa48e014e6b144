// Documents broken by hand: verify_semantics reports their structural
// fault, and even verify_semantics_only, which callers give only documents
// that pass structural validation, and every program verifier answer
// without reading out of bounds.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>

#include "semantic/verify/program_verifiers.hpp"
#include "support/generated_document.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::AssemblyProgram;
using dialect::DialectRegistry;

// Changes one field of one record to a value that may name nothing.
void break_one(Document& d, std::mt19937_64& random) {
  const auto pick = [&](std::size_t bound) {
    return static_cast<std::uint32_t>(random() % std::max<std::size_t>(bound, 1));
  };
  const std::uint32_t wild = random() % 2 == 0 ? pick(64) : 0xFFFFFFF0u + pick(16);
  Operation& op = d.operations[pick(d.operations.size())];
  switch (random() % 12) {
    case 0:
      op.operands.start = wild;
      break;
    case 1:
      op.results.length = wild;
      break;
    case 2:
      op.successors.start = wild;
      break;
    case 3:
      op.regions.length = wild;
      break;
    case 4:
      op.parent = BlockId{d.identity_value, BlockIndex(wild)};
      break;
    case 5:
      op.function_type.index = TypeIndex(wild);
      break;
    case 6:
      op.name = StringIndex(wild);
      break;
    case 7:
      op.attributes.start = wild;
      break;
    case 8:
      d.blocks[pick(d.blocks.size())].operations.start = wild;
      break;
    case 9:
      d.blocks[pick(d.blocks.size())].parent.index = RegionIndex(wild);
      break;
    case 10:
      d.regions[pick(d.regions.size())].parent.index = OperationIndex(wild);
      break;
    default:
      d.operation_live[pick(d.operation_live.size())] = 0;
      break;
  }
}

TEST(BrokenDocumentsTest, AnswerWithoutReadingOutOfBounds) {
  const testing::GeneratedDocument g = testing::generate_document({.functions = 3,
                                                                   .blocks_per_function = 4,
                                                                   .definitions_per_block = 3,
                                                                   .call_every = 2,
                                                                   .missing_every = 0,
                                                                   .branch_window = 2,
                                                                   .conditions = true,
                                                                   .seed = 3});
  ASSERT_EQ(testing::outcome(verify_semantics(g.document, DialectRegistry::baseline())), "ok");
  std::mt19937_64 random(17);
  std::size_t structural = 0;
  for (int round = 0; round < 300; ++round) {
    Document d = g.document.edit_snapshot();
    d.analysis.reset();
    for (int changes = 0; changes <= round % 3; ++changes) {
      break_one(d, random);
    }
    const auto checked = verify_semantics(d, DialectRegistry::baseline());
    structural += !checked && checked.error().kind() == SemanticVerificationError::Kind::Structural;
    static_cast<void>(verify_semantics_only(d, DialectRegistry::baseline()));
    static_cast<void>(verify_semantics_only(d, DialectRegistry::empty()));
    for (std::size_t slot = 0; slot < d.operations.size(); ++slot) {
      const OperationId id{d.identity_value, OperationIndex(static_cast<std::uint32_t>(slot)),
                           d.operation_generations[slot]};
      for (std::uint8_t program = 0; program < dialect::ASSEMBLY_PROGRAM_COUNT; ++program) {
        static_cast<void>(verify_program(d, id, static_cast<AssemblyProgram>(program)));
      }
    }
  }
  // Most changes break the structure; the ones that do not (a change to a
  // list that stays in range) still leave every answer in bounds.
  EXPECT_GT(structural, 150u);
}

}  // namespace
}  // namespace kavrel::semantic
