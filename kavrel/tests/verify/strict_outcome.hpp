#pragma once
// What verification says of a text that lowers strictly: for the tests that
// read MLIR, from the corpus or written out.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dialect/registry.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "support/parsed_input.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::testing {

// named_outcome() of verification under `registry` after strict lowering
// under it; none when strict lowering withholds the document. A text that
// cannot become a parsed file at all fails the calling test.
inline std::optional<std::string> strict_outcome(std::span<const std::uint8_t> bytes,
                                                 const dialect::DialectRegistry& registry) {
  const auto parsed = parse_input(bytes, registry);
  if (!parsed) {
    ADD_FAILURE() << "the text does not parse";
    return std::nullopt;
  }
  const semantic::LoweringResult lowered = semantic::lowering::lower_with_registry(
      *parsed, false, semantic::RetentionMode::Semantic, registry);
  if (!lowered.document) {
    return std::nullopt;
  }
  return named_outcome(*lowered.document, semantic::verify_semantics(*lowered.document, registry));
}

inline std::optional<std::string> strict_outcome(std::string_view text,
                                                 const dialect::DialectRegistry& registry) {
  return strict_outcome(std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        registry);
}

}  // namespace kavrel::testing
