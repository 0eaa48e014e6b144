// Structural validation of generated documents: random shapes pass, every
// still-listed erased operation is caught, nesting far deeper than any
// stack allows is walked on a small one, and threads may validate one
// document at once.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "retained_syntax_fixture.hpp"
#include "rich_document.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/document_builder.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)];
}

// Operations placed in random blocks (or at the top level), with operands
// naming any value made before, successors naming any block, and random
// attributes, properties, locations and regions. Structure only: no
// dominance or typing is kept, which structural validation does not ask.
Document random_document(std::mt19937& random, int operations) {
  DocumentBuilder b;
  const std::vector<TypeId> types = {b.integer_type(1), b.integer_type(32), b.index_type(),
                                     b.float_type("f32")};
  const std::vector<AttributeId> attributes = {b.unit_attribute(), b.string_attribute("s"),
                                               b.integer_attribute(7, types[1])};
  const LocationId location = b.location(LocationValue::Unknown{}, "loc(unknown)");
  std::vector<BlockId> blocks;
  std::vector<ValueReference> values;
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  for (int i = 0; i < operations; ++i) {
    OpParts parts;
    std::vector<ValueReference> operands;
    for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0 && !values.empty(); --n) {
      operands.push_back(pick(random, values));
    }
    std::vector<TypeId> results;
    for (int n = std::uniform_int_distribution<int>(0, 2)(random); n > 0; --n) {
      results.push_back(pick(random, types));
    }
    parts.operands(operands).results(results);
    if (chance(30)) {
      parts.attribute("a", pick(random, attributes));
    }
    if (chance(20)) {
      parts.property("p", pick(random, attributes));
    }
    if (chance(20)) {
      parts.location(location);
    }
    if (!blocks.empty() && chance(15)) {
      std::vector<ValueReference> arguments;
      if (!values.empty() && chance(50)) {
        arguments.push_back(pick(random, values));
      }
      parts.successor(pick(random, blocks), arguments);
    }
    const std::uint32_t region_count =
        chance(25) ? std::uniform_int_distribution<std::uint32_t>(1, 2)(random) : 0;
    parts.regions(region_count);
    const OperationId op = blocks.empty() || chance(5)
                               ? b.root("test.op", std::move(parts))
                               : b.append(pick(random, blocks), "test.op", std::move(parts));
    for (std::uint32_t r = 0; r < results.size(); ++r) {
      values.push_back(b.result(op, r));
    }
    for (std::uint32_t r = 0; r < region_count; ++r) {
      for (int n = std::uniform_int_distribution<int>(0, 2)(random); n > 0; --n) {
        std::vector<TypeId> argument_types(std::uniform_int_distribution<std::size_t>(0, 2)(random),
                                           types[2]);
        const BlockId block =
            b.add_block(b.region(op, r), argument_types,
                        chance(50) ? std::optional<std::string>("bb") : std::nullopt);
        blocks.push_back(block);
        for (std::uint32_t a = 0; a < argument_types.size(); ++a) {
          values.push_back(b.argument(block, a));
        }
      }
    }
  }
  return std::move(b).finish();
}

TEST(StructuralValidationGeneratedTest, RandomDocumentsPass) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const Document document = random_document(random, 1 + round * 5);
    const auto result = validate_structure(document);
    EXPECT_TRUE(result.has_value()) << to_string(result.error());
  }
}

// An erased operation is stale among the roots and a disagreement in a
// block's list, wherever it sits.
TEST(StructuralValidationGeneratedTest, EveryErasedOperationIsCaught) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    Document document = random_document(random, 40);
    for (std::size_t slot = 0; slot < document.operations.size(); ++slot) {
      SCOPED_TRACE(slot);
      document.operation_live[slot] = 0;
      const auto result = validate_structure(document);
      ASSERT_FALSE(result.has_value());
      const bool root = !document.operations[slot].parent.has_value();
      EXPECT_EQ(result.error().kind(), root ? ValidationError::Kind::StaleOperation
                                            : ValidationError::Kind::ParentMismatch);
      document.operation_live[slot] = 1;
    }
  }
}

// Regions nested 30,000 deep (a recursive walk would need megabytes of
// stack for them) validate on a 64 KiB stack: the walk is flat over the
// arenas.
TEST(StructuralValidationGeneratedTest, DeepNestingNeedsNoStack) {
  DocumentBuilder b;
  OperationId op = b.root("test.nest", OpParts().regions(1));
  for (int depth = 0; depth < 30'000; ++depth) {
    op = b.append(b.add_block(b.region(op)), "test.nest", OpParts().regions(1));
  }
  Document document = std::move(b).finish();
  testing::run_on_stack_of(64u << 10, [&] {
    const auto result = validate_structure(document);
    EXPECT_TRUE(result.has_value()) << to_string(result.error());
    // A break at the bottom is found just the same.
    document.regions.back().parent.generation += 1;
    EXPECT_EQ(validate_structure(document),
              std::unexpected(ValidationError{ValidationError::ParentMismatch{}}));
  });
}

// Validation only reads: threads validating one document (a hybrid one, so
// the shared tree is read too) all see it pass.
TEST(StructuralValidationConcurrencyTest, ThreadsValidateOneDocumentAtOnce) {
  DocumentBuilder b;
  const OperationId module = b.root("builtin.module", OpParts().regions(1));
  const BlockId body = b.add_block(b.region(module));
  b.append(body, "test.a");
  Document document = std::move(b).finish();
  testing::retain_syntax(document,
                         "\"builtin.module\"() ({\n  \"test.a\"() : () -> ()\n}) : () -> ()\n",
                         RetentionMode::Hybrid);
  std::vector<std::thread> threads;
  std::vector<int> passed(4, 0);
  for (std::size_t t = 0; t < passed.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        passed[t] += validate_structure(document).has_value() ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const int count : passed) {
    EXPECT_EQ(count, 200);
  }
}

}  // namespace
}  // namespace kavrel::semantic
