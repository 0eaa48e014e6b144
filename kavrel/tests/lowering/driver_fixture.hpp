/*
 * Turns a text into a lowered document in one call and reads parts of that document back as plain
 * strings and ids. `lower` copies the text, parses the copy, hands the parse to the lowering
 * driver with the same registry, and returns the three stages in one `Lowered`. The readers that
 * take indices build the ids the document expects and then query it, so they need a document to be
 * there; `messages` and `range_of` work without one. A failed parse is recorded as a test failure
 * and leaves the result as it was default-built.
 */
#pragma once
// Lowering a text in one call, and short readers of the document it gives,
// for the tests of the lowering driver.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {

// Callers name just the fields they change, in designated initializers, which C++ requires in
// declaration order; reordering the fields can break such calls.
struct LowerOptions {
  bool best_effort = true;
  semantic::RetentionMode retention = semantic::RetentionMode::Semantic;
  // The empty registry when null.
  const dialect::DialectRegistry* registry = nullptr;
  parser::ParseLimits limits = {};
};

struct Lowered {
  std::string text;
  std::optional<parser::ParsedFile> parsed;
  semantic::LoweringResult result;

  bool has_document() const { return result.document.has_value(); }
  // Dereferences the optional unchecked, so call it after `has_document` or where a document is
  // certain.
  semantic::Document& document() { return *result.document; }

  std::vector<std::string> messages() const {
    std::vector<std::string> found;
    for (const auto& diagnostic : result.diagnostics) {
      found.push_back(diagnostic.message);
    }
    return found;
  }
  // Reads the diagnostics stored in the document, a list apart from the one in the result.
  std::vector<std::string> document_messages() {
    std::vector<std::string> found;
    for (const auto& diagnostic : document().diagnostics) {
      found.push_back(diagnostic.message);
    }
    return found;
  }
  // The range of the `occurrence`-th appearance of `piece` in the text.
  source::TextRange range_of(std::string_view piece, std::size_t occurrence = 0) const {
    std::size_t at = text.find(piece);
    for (std::size_t i = 0; i < occurrence && at != std::string::npos; ++i) {
      // The search resumes one byte after the start of the last hit, so overlapping appearances
      // count: `aa` in `aaa` is found at 0 and at 1.
      at = text.find(piece, at + 1);
    }
    // A function that returns a value cannot use ASSERT_NE, so a missing piece records a failure
    // and goes on; the range returned then means nothing.
    EXPECT_NE(at, std::string::npos) << piece;
    return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + piece.size())};
  }

  semantic::OperationId operation(std::uint32_t index) {
    // The generation is read from the document at each call, so the id is the current one for that
    // index.
    return {document().identity_value, semantic::OperationIndex(index),
            document().operation_generations.at(index)};
  }
  std::string name(std::uint32_t index) {
    return std::string(document().operation_name(operation(index)).value_or("?"));
  }
  std::vector<std::string> result_types(std::uint32_t index) {
    std::vector<std::string> spellings;
    for (const auto& type : document().result_types(operation(index)).value()) {
      // A type without a spelling shows as `?`, but the list of types itself has to be there for
      // `value()`.
      spellings.emplace_back(document().type_spelling(type).value_or("?"));
    }
    return spellings;
  }
  std::string function_type(std::uint32_t index) {
    return std::string(
        document().type_spelling(document().function_type(operation(index)).value()).value_or("?"));
  }
  // (name, spelling) of each attribute entry, in stored order.
  std::vector<std::pair<std::string, std::string>> attributes(std::uint32_t index) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry_name, spelling] : document().attributes(operation(index))) {
      entries.emplace_back(entry_name, spelling);
    }
    return entries;
  }
  std::vector<std::pair<std::string, std::string>> properties(std::uint32_t index) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry_name, spelling] : document().properties(operation(index))) {
      entries.emplace_back(entry_name, spelling);
    }
    return entries;
  }
  std::vector<semantic::ValueReference> operands(std::uint32_t index) {
    const auto found = document().operands(operation(index)).value();
    return {found.begin(), found.end()};
  }
  semantic::ValueReference result_of(std::uint32_t operation_index, std::uint32_t position = 0) {
    return semantic::OperationResult{operation(operation_index), position};
  }
  semantic::BlockId block(std::uint32_t index) {
    // Unlike an operation id, this one carries no generation.
    return {document().identity_value, semantic::BlockIndex(index)};
  }
  semantic::ValueReference argument(std::uint32_t block_index, std::uint32_t argument = 0) {
    return semantic::BlockArgument{block(block_index), argument};
  }
  std::vector<std::string> block_argument_types(std::uint32_t index) {
    std::vector<std::string> spellings;
    for (const auto& type : document().block_argument_types(block(index)).value()) {
      spellings.emplace_back(document().type_spelling(type).value_or("?"));
    }
    return spellings;
  }
};

inline Lowered lower(std::string_view text, const LowerOptions& options = {}) {
  Lowered lowered;
  lowered.text = std::string(text);
  const dialect::DialectRegistry& registry =
      options.registry != nullptr ? *options.registry : dialect::DialectRegistry::empty();
  lowered.parsed = parse_input(lowered.text, registry, options.limits);
  EXPECT_TRUE(lowered.parsed.has_value()) << text;
  if (lowered.parsed) {
    lowered.result = semantic::lowering::lower_with_registry(
        *lowered.parsed, options.best_effort, options.retention, registry);
  }
  return lowered;
}

}  // namespace kavrel::testing
