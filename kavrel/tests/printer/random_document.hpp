/*
 * Fills fixed pools of types, attributes and locations, then draws from them with a seeded
 * generator while building a document from its roots down. operation() and region() call each
 * other until a depth bound stops them, and parts() chooses what one operation carries. They share
 * a pool of values that only grows, so an operand can come from an earlier operation in another
 * region or under another root. Nothing matches the types of operands or successor arguments to
 * their uses.
 */
#pragma once
// Random documents of every part the generic form has: results, operands,
// successors with arguments, regions of labelled, argument-carrying and
// empty blocks, properties, attributes of many kinds, locations, names that
// need quoting. Operations are made in preorder (each before the operations
// of its regions), the order in which a parser meets them in printed text.

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/values/string_literal.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {

class RandomDocument {
 public:
  using AttributeValue = semantic::AttributeValue;
  using LocationValue = semantic::LocationValue;
  using TypeValue = semantic::TypeValue;

  explicit RandomDocument(unsigned seed) : random_(seed) {
    // Positions matter: the code below takes types_[0] as i32, [1] as i1, [2] as index and [4] as
    // the tensor, which makes signature (i32) -> (i1, index). Inserting a type before these
    // changes what they mean.
    types_ = {
        b_.integer_type(32),
        b_.integer_type(1),
        b_.index_type(),
        b_.float_type("f32"),
        b_.type(TypeValue::Tensor{{{4, false, std::nullopt}, {std::nullopt, false, std::nullopt}},
                                  TypeValue::Float{"f32"},
                                  nullptr,
                                  false},
                "tensor<4x?xf32>"),
        b_.type(TypeValue::Tuple{{TypeValue::Index{}, TypeValue::Integer{8}}}, "tuple<index, i8>"),
        b_.opaque_type("!foo.bar<\"x\", 1>")};
    // A function type stands only in an attribute here: the parser does not
    // read one inside a type list or as a block argument's type.
    const semantic::TypeId signature = b_.function_type({types_[0]}, {types_[1], types_[2]});
    // Where a value and its spelling are passed side by side, both are written by hand, so a
    // change to one needs the same change in the other.
    attributes_ = {
        b_.type_attribute(signature),
        b_.bool_attribute(true),
        b_.integer_attribute(-7, types_[0]),
        b_.string_attribute("quote \" backslash \\ newline \n tab \t bell \x07"),
        b_.type_attribute(types_[4]),
        b_.symbol_attribute({"outer", "inner name"}),
        b_.unit_attribute(),
        b_.attribute(AttributeValue::Float{"1.5:f32"}, "1.5 : f32"),
        b_.attribute(
            AttributeValue::DenseArray{
                "i32", {AttributeValue::Integer{"1"}, AttributeValue::Integer{"-2"}}},
            "array<i32: 1, -2>"),
        b_.attribute(AttributeValue::Array{{AttributeValue::Boolean{false},
                                            AttributeValue::String{"\"s\""}}},
                     "[false, \"s\"]"),
        b_.attribute(AttributeValue::Dictionary{{{"k", AttributeValue::Integer{"3"}},
                                                 {"odd key", AttributeValue::Boolean{true}}}},
                     "{k = 3, \"odd key\" = true}"),
        b_.attribute(AttributeValue::Opaque{semantic::SharedBytes("#foo.attr<[1, 2]>")},
                     "#foo.attr<[1, 2]>"),
    };
    locations_ = {
        b_.location(LocationValue::Unknown{}, "unknown"),
        b_.location(LocationValue::FileLineColumn{"\"a.mlir\"", 1, 2}, "\"a.mlir\":1:2"),
        b_.location(LocationValue::Name{"\"n\"", LocationValue::Unknown{}, std::nullopt},
                    "\"n\"(unknown)"),
    };
  }

  // Consumes the builder, so it can run only once. The two counters are not moved and can still be
  // read afterwards.
  semantic::Document build(std::size_t roots) && {
    for (std::size_t i = 0; i < roots; ++i) {
      operation(std::nullopt, 0);
    }
    return std::move(b_).finish();
  }

  std::size_t operations() const { return operations_; }
  std::size_t regions() const { return regions_; }

 private:
  // Uniform over 0 to n - 1, so pick(4) gives 0 to 3 and pick(3) == 0 holds one time in three. n
  // must be at least 1, or the distribution's bounds would be reversed.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // Needs a non-empty vector. The reference points into it, so a draw from values_ must be copied
  // before that pool grows.
  template <typename T>
  const T& any(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  OpParts parts(std::optional<semantic::BlockId> block, std::vector<semantic::BlockId> targets) {
    OpParts p;
    std::vector<semantic::TypeId> results;
    for (int i = pick(4); i > 0; --i) {
      results.push_back(any(types_));
    }
    p.results(results);
    std::vector<semantic::ValueReference> operands;
    // Until some value exists, any() would end in pick(0).
    for (int i = values_.empty() ? 0 : pick(4); i > 0; --i) {
      operands.push_back(any(values_));
    }
    p.operands(operands);
    // Draws are independent, so one name can come twice here and again as the property below.
    for (int i = pick(3); i > 0; --i) {
      p.attribute(any(attribute_names_), any(attributes_));
    }
    if (pick(3) == 0) {
      p.property(any(attribute_names_), any(attributes_));
    }
    if (pick(3) == 0) {
      p.location(any(locations_));
    }
    // A root has no block and so gets no successors. Other operations get one or two a third of
    // the time, possibly to their own block or twice to the same one.
    if (block && !targets.empty() && pick(3) == 0) {
      for (int i = 1 + pick(2); i > 0; --i) {
        std::vector<semantic::ValueReference> arguments;
        for (int a = values_.empty() ? 0 : pick(3); a > 0; --a) {
          arguments.push_back(any(values_));
        }
        p.successor(any(targets), arguments);
      }
    }
    return p;
  }

  void operation(std::optional<semantic::BlockId> block, int depth,
                 std::vector<semantic::BlockId> targets = {}) {
    // Roots have depth 0 and each nesting adds 1. Operations at depth 4 get no regions, which ends
    // the recursion.
    const std::uint32_t region_count = depth < 4 ? static_cast<std::uint32_t>(pick(3)) : 0;
    OpParts p = parts(block, targets).regions(region_count);
    const std::string& name = any(operation_names_);
    const semantic::OperationId op =
        block ? b_.append(*block, name, std::move(p)) : b_.root(name, std::move(p));
    ++operations_;
    const auto results = *b_.document().result_types(op);
    // Results join the pool after the operation is made, so it never uses its own, but before its
    // regions are filled, so nested operations can.
    for (std::uint32_t i = 0; i < results.size(); ++i) {
      values_.push_back(b_.result(op, i));
    }
    for (std::uint32_t r = 0; r < region_count; ++r) {
      // Counts a region even if it ends up with no blocks.
      ++regions_;
      region(b_.region(op, r), depth + 1);
    }
  }

  void region(const semantic::RegionId& region, int depth) {
    std::vector<semantic::BlockId> blocks;
    for (int i = pick(4); i > 0; --i) {
      std::vector<semantic::TypeId> arguments;
      for (int a = pick(3); a > 0; --a) {
        arguments.push_back(any(types_));
      }
      std::optional<std::string> label;
      // Labels run from bb0 to bb8, and two blocks of one region can draw the same one.
      if (pick(2) == 0) {
        label = "bb" + std::to_string(pick(9));
      }
      blocks.push_back(b_.add_block(region, arguments, label));
      for (std::uint32_t a = 0; a < arguments.size(); ++a) {
        values_.push_back(b_.argument(blocks.back(), a));
      }
    }
    // Filling starts only when all blocks and their arguments exist, so an operation can branch to
    // a later block or use its arguments.
    for (const semantic::BlockId& block : blocks) {
      for (int i = pick(4); i > 0; --i) {
        operation(block, depth, blocks);
      }
    }
  }

  DocumentBuilder b_;
  // A seed repeats its document only with the same standard library, since the algorithm of
  // uniform_int_distribution is left to the implementation.
  std::mt19937 random_;
  std::vector<semantic::TypeId> types_;
  std::vector<semantic::AttributeId> attributes_;
  std::vector<semantic::LocationId> locations_;
  std::vector<semantic::ValueReference> values_;
  const std::vector<std::string> operation_names_ = {
      "test.op", "x", "dialect.with.dots", "quoted \"name\"", "tab\tand\nline", "ünï.côde", ""};
  const std::vector<std::string> attribute_names_ = {"a", "sym_name", "with space", "_x$.y"};
  std::size_t operations_ = 0;
  std::size_t regions_ = 0;
};

}  // namespace kavrel::testing
